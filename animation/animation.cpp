/*
 * Drives an endless animation from a repeating event loop timer. Each tick repaints the whole
 * frame from counters kept between ticks, then advances them, so motion follows the tick count
 * rather than elapsed time.
 */
#include "animation/animation.h"

#include "graphic/graphic.h"
#include "shell/shell.h"

void InstallTimer() {
  EventLoopRef mainLoop;
  EventLoopTimerUPP timerUPP;
  EventLoopTimerRef timer;

  mainLoop = GetCurrentEventLoop();
  timerUPP = NewEventLoopTimerUPP(MyTimerProc);
  // gWindow is read here and handed to each tick, so it must be set before this call.
  InstallEventLoopTimer(mainLoop, 0.0, 0.02, timerUPP, gWindow, &timer);
}

void MyTimerProc(EventLoopTimerRef inTimer, void* inUserData) {
  static SInt32 i = 0;
  static SInt32 j = 0;
  static SInt32 step = 5;
  WindowRef window;
  CGrafPtr windowPort;
  GrafPtr curPort;
  CGContextRef context;

  (void)inTimer;
  window = (WindowRef)inUserData;
  windowPort = GetWindowPort(window);
  GetPort(&curPort);
  SetPort(windowPort);

  context = NULL;
  CreateCGContextForPort(windowPort, &context);

  // A context that could not be made is never drawn through; the frame is skipped, and the
  // counters still advance so the motion keeps its pace.
  if (context != NULL) {
    CGContextSetGrayFillColor(context, 0.0, 1.0);
    CGContextFillRect(context, CGRectMake(0, 0, 800, 600));

    CGContextSaveGState(context);
    CGContextTranslateCTM(context, i / 2, i / 2 + 300);
    CGContextRotateCTM(context, -0.7854f);
    drawGraphic(context, 0, 0);
    CGContextRestoreGState(context);

    CGContextSaveGState(context);
    // Two opposite full turns trace a figure of eight; both branches put the origin at (600, 470),
    // turned by pi, when j is 500, so the switch shows no jump.
    if (j < 500) {
      CGContextTranslateCTM(context, 500, 450);
      CGContextRotateCTM(context, (CGFloat)(((-j) * 3.1416 * 2) / 500 - 3.1416));
      CGContextTranslateCTM(context, -100, -20);
      drawGraphic(context, 0, 0);
    } else {
      CGContextTranslateCTM(context, 700, 450);
      CGContextRotateCTM(context, (CGFloat)((j * 3.1416 * 2) / 500));
      CGContextTranslateCTM(context, -100, 20);
      CGContextRotateCTM(context, 3.1416f);
      drawGraphic(context, 0, 0);
    }
    CGContextRestoreGState(context);

    CGContextSaveGState(context);
    // At i = 250 the scales are 5 and 3.75; at 0 the figure collapses.
    CGContextScaleCTM(context, (CGFloat)(((i * 400.0) / 500.0) / 40.0), (CGFloat)(((i * 300.0) / 500.0) / 40.0));
    CGContextRotateCTM(context, -0.7854f);
    drawGraphic(context, 0, 0);
    CGContextRestoreGState(context);

    CGContextTranslateCTM(context, 600, 150);
    drawGraphic(context, 0, 0);

    CGContextFlush(context);
    CGContextRelease(context);
  }
  SetPort(curPort);

  i = i + step;
  // j grows by 5 whichever way i moves, reaching 1000 as i returns to 0, a 200-tick cycle.
  j = j + (step < 0 ? -step : step);
  if (i > 499) step = -step;
  if (i <= 0) {
    step = -step;
    j = 0;
  }
}
