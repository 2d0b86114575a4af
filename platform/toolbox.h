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
#include "platform/windows/windows.h"
#include "platform/menus/menus.h"
#include "platform/dialogs/dialogs.h"
#include "platform/controls/controls.h"
#include "platform/files/files.h"
#include "platform/navigation/navigation.h"
#include "platform/importers/importers.h"
