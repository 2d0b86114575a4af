// Everything the program calls: the toolbox's managers.
#pragma once

#include "platform/types/types.h"
#include "platform/memory/memory.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quartz/quartz.h"
#include "platform/events/events.h"
#include "platform/timers/timers.h"
#include "platform/appleevents/appleevents.h"
#include "platform/process/process.h"
#if __has_include("platform/windows/windows.h")
#include "platform/windows/windows.h"
#endif
#if __has_include("platform/menus/menus.h")
#include "platform/menus/menus.h"
#endif
#if __has_include("platform/dialogs/dialogs.h")
#include "platform/dialogs/dialogs.h"
#endif
#if __has_include("platform/controls/controls.h")
#include "platform/controls/controls.h"
#endif
#if __has_include("platform/files/files.h")
#include "platform/files/files.h"
#endif
#if __has_include("platform/navigation/navigation.h")
#include "platform/navigation/navigation.h"
#endif
#if __has_include("platform/importers/importers.h")
#include "platform/importers/importers.h"
#endif
