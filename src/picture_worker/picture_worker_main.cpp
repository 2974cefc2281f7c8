// Quenzo's picture worker: decodes the covers Quenzo sends over its standard input and answers their
// thumbnails on its standard output, within its own memory bound, until its input ends. Quenzo
// starts it (platform/image/picture_workers.h) and ends it when a picture costs too much.
#include "platform/image/picture_service.h"

int main() { return platform::serve_pictures(0, 1); }
