/* Starts a program and prints, in milliseconds, how long it took until its first top-level window
 * was mapped on the X display. Run it on a display without a window manager, so the program's own
 * window is a direct child of the root window. */
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: waitmap program [args...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open display\n");
    return 2;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  double t0 = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  double result = -1;
  while (now_ms() - t0 < 20000) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapNotify && !ev.xmap.override_redirect) {
        result = now_ms() - t0;
        break;
      }
    }
    if (result >= 0) break;
    usleep(500);
  }
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
  if (result < 0) {
    fprintf(stderr, "no window mapped\n");
    return 1;
  }
  printf("%.1f\n", result);
  return 0;
}
