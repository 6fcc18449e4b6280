/* The anchor of bench/daq-cpu.sh: what the DAQ window's acquisition costs
   without a window. Opens a network device, sets up the applications'
   70-input frame, acquires at RATE frames/s and polls the C interface every
   10 ms for SECONDS. Prints the frames it read. */
#include <tarnkel.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { PollMs = 10, MaxFrames = 64 };

static int fail(int handle, int status) {
  char message[1024] = {0};
  TarnKelGetError(status, message);
  fprintf(stderr, "kel-poll-capi: %s\n", message);
  if (handle != 0) TarnKelClose(handle);
  return 1;
}

static int setupFrame(int handle) {
  int ids[70];
  int n = 0;
  ids[n++] = TARNKEL_COUNTER;
  ids[n++] = TARNKEL_DIGITAL_PORT_1;
  for (int k = 0; k < 64; ++k)
    ids[n++] = TARNKEL_SENSOR(k);
  for (int k = 0; k < 4; ++k)
    ids[n++] = TARNKEL_ANALOG_INPUT(k);
  return TarnKelSetupInputFrame(handle, ids, n);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: kel-poll-capi HOST PORT RATE SECONDS\n");
    return 2;
  }
  int handle = 0;
  char version[1024];
  int status =
      TarnKelOpenNetwork(argv[1], atoi(argv[2]), &handle, TARNKEL_DEVICE_TYPE_TARNKEL, version);
  if (status != 0) return fail(0, status);
  if ((status = setupFrame(handle)) != 0) return fail(handle, status);
  float corrected = 0.0f;
  status = TarnKelStartDataAcquisition(handle, 0, (float)atof(argv[3]), -1, &corrected);
  if (status != 0) return fail(handle, status);

  static float values[MaxFrames * TARNKEL_FRAME_VALUES];
  static int io[MaxFrames * TARNKEL_FRAME_IO_VALUES];
  const struct timespec pause = {0, PollMs * 1000000L};
  const double end = now() + atof(argv[4]);
  long frames = 0;
  while (now() < end) {
    int n = 0;
    if ((status = TarnKelReadNonBlocking(handle, values, io, &n)) != 0) return fail(handle, status);
    frames += n;
    nanosleep(&pause, NULL);
  }
  TarnKelStopDataAcquisition(handle);
  TarnKelClose(handle);
  printf("%ld\n", frames);
  return 0;
}
