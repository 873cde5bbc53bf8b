/* Starts a player for the playback benchmark and reports, on standard output:
 *   start <seconds since the epoch, with microseconds>   just before the program is started
 *   pid <process id>
 *   mapped <milliseconds from start>                     when its first top-level window maps
 * then waits for the program to end (the benchmark stops it from outside) and exits with its status.
 * The display should have no window manager, so the program's own window is a child of the root.
 * Without a display (or when nothing maps within 30 s) there is no "mapped" line. */
#include <X11/Xlib.h>
#include <poll.h>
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

static int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: playmeter program [args...]\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  Display* d = getenv("DISPLAY") ? XOpenDisplay(NULL) : NULL;
  if (d) {
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
  }
  struct timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  double t0 = now_ms();
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    if (d) close(ConnectionNumber(d));
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  printf("start %ld.%06ld\npid %d\n", (long)wall.tv_sec, wall.tv_nsec / 1000, (int)pid);

  int status = 0;
  int mapped = d == NULL;
  while (!mapped && now_ms() - t0 < 30000) {
    if (waitpid(pid, &status, WNOHANG) == pid) return exit_status(status);
    while (!mapped && XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapNotify && !ev.xmap.override_redirect) {
        printf("mapped %.1f\n", now_ms() - t0);
        mapped = 1;
      }
    }
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    if (!mapped) poll(&p, 1, 5);
  }
  if (d) XCloseDisplay(d);
  if (waitpid(pid, &status, 0) != pid) return 2;
  return exit_status(status);
}
