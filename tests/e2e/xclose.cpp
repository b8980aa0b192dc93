// xclose WINDOW: asks a window to close as a window manager's close box does, with a
// WM_PROTOCOLS / WM_DELETE_WINDOW client message (the window itself stays until its program
// destroys it). Exit code 0 when the message was sent.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xclose WINDOW\n");
    return 2;
  }
  char* end = nullptr;
  unsigned long window = std::strtoul(argv[1], &end, 0);
  if (!end || *end != '\0' || window == 0) {
    std::fprintf(stderr, "xclose: bad window id %s\n", argv[1]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xclose: no display\n");
    return 1;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Window(window);
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  Status ok = XSendEvent(display, Window(window), False, NoEventMask, &e);
  XSync(display, False);
  XCloseDisplay(display);
  return ok ? 0 : 1;
}
