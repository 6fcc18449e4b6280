/*
 * Streams frames from a TarnKEL device on the network and prints them.
 *
 *   kel-stream-example HOST PORT [SECONDS]
 *
 * Build against an installed libtarnkel:
 *   cc stream.c $(pkg-config --cflags --libs tarnkel-1.3) -o kel-stream-example
 */
#include <tarnkel.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Prints the library's message for a failed call and ends the program. */
static void check(int status, const char* what) {
  if (status == 0) return;
  char message[TARNKEL_TEXT_SIZE] = {0};
  if (TarnKelGetErrorLength(status) < TARNKEL_TEXT_SIZE) TarnKelGetError(status, message);
  fprintf(stderr, "%s failed (0x%08x): %s\n", what, (unsigned)status, message);
  exit(1);
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s HOST PORT [SECONDS]\n", argv[0]);
    return 2;
  }
  const char* host = argv[1];
  const int port = atoi(argv[2]);
  const double seconds = argc > 3 ? atof(argv[3]) : 2.0;

  char text[TARNKEL_TEXT_SIZE];
  TarnKelGetApiVersion(text);
  printf("libtarnkel %s\n", text);

  int usbCount = 0;
  check(TarnKelBeginEnumerate(&usbCount, TARNKEL_DEVICE_TYPE_ALL), "TarnKelBeginEnumerate");
  printf("USB devices: %d\n", usbCount);

  int handle = 0;
  check(TarnKelOpenNetwork(host, port, &handle, TARNKEL_DEVICE_TYPE_TARNKEL, text),
        "TarnKelOpenNetwork");
  printf("opened %s:%d, firmware %s\n", host, port, text);
  check(TarnKelGetSerialNumber(handle, text), "TarnKelGetSerialNumber");
  printf("serial number %s\n", text);

  /* The counter, port 1, all 64 sensors and the four analog inputs. */
  int ids[70];
  int n = 0;
  ids[n++] = TARNKEL_COUNTER;
  ids[n++] = TARNKEL_DIGITAL_PORT_1;
  for (int s = 0; s < 64; ++s) ids[n++] = TARNKEL_SENSOR(s);
  for (int a = 0; a < 4; ++a) ids[n++] = TARNKEL_ANALOG_INPUT(a);
  check(TarnKelSetCounterConfig(handle, TARNKEL_COUNTER, TARNKEL_COUNTER_INPUT0),
        "TarnKelSetCounterConfig");
  check(TarnKelSetCounterEnable(handle, TARNKEL_COUNTER, 1), "TarnKelSetCounterEnable");
  check(TarnKelSetupInputFrame(handle, ids, n), "TarnKelSetupInputFrame");

  float rate = 0;
  check(TarnKelStartDataAcquisition(handle, 0, 20.0f, -1, &rate), "TarnKelStartDataAcquisition");
  printf("acquiring at %.1f frames/s\n", rate);

  /* One transfer carries at most this many 16-bit words, so at most as many frames. */
  int words = 0;
  check(TarnKelGetDeviceParameter(handle, 6, &words), "TarnKelGetDeviceParameter");
  float* values = calloc((size_t)words * TARNKEL_FRAME_VALUES, sizeof(float));
  int* ios = calloc((size_t)words * TARNKEL_FRAME_IO_VALUES, sizeof(int));
  if (values == NULL || ios == NULL) return 1;

  long frames = 0;
  const double end = now() + seconds;
  while (now() < end) {
    int got = 0;
    check(TarnKelReadNonBlocking(handle, values, ios, &got), "TarnKelReadNonBlocking");
    for (int k = 0; k < got; ++k, ++frames) {
      const float* v = values + (size_t)k * TARNKEL_FRAME_VALUES;
      const int* io = ios + (size_t)k * TARNKEL_FRAME_IO_VALUES;
      printf("frame %ld: counter %u port1 0x%x A1 %.3f H8 %.3f AI0 %.3f V\n", frames,
             (unsigned)io[TARNKEL_IO_COUNTER], (unsigned)io[TARNKEL_IO_PORT1],
             v[TARNKEL_VALUE_SENSOR(0)], v[TARNKEL_VALUE_SENSOR(63)], v[TARNKEL_VALUE_ANALOG(0)]);
    }
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  check(TarnKelStopDataAcquisition(handle), "TarnKelStopDataAcquisition");
  TarnKelClose(handle);
  free(values);
  free(ios);
  printf("%ld frames\n", frames);
  return frames > 0 ? 0 : 1;
}
