/*
 * The C interface's own streaming rate, the reference for bench_python.py:
 * the applications' 70-input frame read back to back with
 * TarnKelReadNonBlocking, as a C program would, until FRAMES frames arrived.
 *
 *   bench_capi_stream HOST PORT RATE FRAMES [BACKLOG_SECONDS]
 *
 * With BACKLOG_SECONDS the device fills its FIFO for that long and then stops
 * (keeping the frames), so that only the reader sets the pace: the run ends
 * after FRAMES frames or when the FIFO is empty.
 * Prints one line: "<frames> frames in <seconds> s: <frames/s> frames/s".
 */
#include <tarnkel.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void check(int status, const char* what) {
  if (status == 0) return;
  char message[TARNKEL_TEXT_SIZE] = {0};
  if (TarnKelGetErrorLength(status) < TARNKEL_TEXT_SIZE) TarnKelGetError(status, message);
  fprintf(stderr, "%s failed: %s\n", what, message);
  exit(1);
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: %s HOST PORT RATE FRAMES [BACKLOG_SECONDS]\n", argv[0]);
    return 2;
  }
  const float rate = (float)atof(argv[3]);
  const long wanted = atol(argv[4]);
  const double backlog = argc > 5 ? atof(argv[5]) : 0.0;
  char version[TARNKEL_TEXT_SIZE];
  int handle = 0;
  check(TarnKelOpenNetwork(argv[1], atoi(argv[2]), &handle, TARNKEL_DEVICE_TYPE_TARNKEL, version),
        "TarnKelOpenNetwork");

  int ids[70];
  int n = 0;
  ids[n++] = TARNKEL_COUNTER;
  ids[n++] = TARNKEL_DIGITAL_PORT_1;
  for (int s = 0; s < 64; ++s)
    ids[n++] = TARNKEL_SENSOR(s);
  for (int a = 0; a < 4; ++a)
    ids[n++] = TARNKEL_ANALOG_INPUT(a);
  check(TarnKelSetupInputFrame(handle, ids, n), "TarnKelSetupInputFrame");

  int words = 0;
  check(TarnKelGetDeviceParameter(handle, 6, &words), "TarnKelGetDeviceParameter");
  float* values = calloc((size_t)words * TARNKEL_FRAME_VALUES, sizeof(float));
  int* ios = calloc((size_t)words * TARNKEL_FRAME_IO_VALUES, sizeof(int));
  if (values == NULL || ios == NULL) return 1;

  float corrected = 0;
  check(TarnKelStartDataAcquisition(handle, 0, rate, -1, &corrected),
        "TarnKelStartDataAcquisition");
  const struct timespec pause = {(time_t)backlog, (long)((backlog - (time_t)backlog) * 1e9)};
  if (backlog > 0) {
    nanosleep(&pause, NULL);
    check(TarnKelStopDataAcquisition(handle), "TarnKelStopDataAcquisition");
  }
  const double start = now();
  long frames = 0;
  while (frames < wanted) {
    int got = 0;
    check(TarnKelReadNonBlocking(handle, values, ios, &got), "TarnKelReadNonBlocking");
    frames += got;
    if (got == 0 && backlog > 0) break;
  }
  const double seconds = now() - start;
  check(TarnKelStopDataAcquisition(handle), "TarnKelStopDataAcquisition");
  TarnKelClose(handle);
  free(values);
  free(ios);
  printf("%ld frames in %.3f s: %.0f frames/s\n", frames, seconds, frames / seconds);
  return 0;
}
