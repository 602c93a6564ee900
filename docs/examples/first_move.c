/* A first Kavrilo program: open the first board, move motor 0 to 4000 microsteps at 4000 Hz,
 * show the position while it runs, and report where it stopped.
 *
 *   cc first_move.c $(pkg-config --cflags --libs kavrilo) -o first_move && ./first_move
 */
#include <stdio.h>

#include <kavrilo/helpers.h>

enum { MOTOR = 0, TIMEOUT_MS = 1000 };

static int fail(const char* what, int32_t code) {
  fprintf(stderr, "%s: %s: %s\n", what, geterrorstring(code), kavrilo_strerror(code));
  return 1;
}

/* Called by kavrilo_wait after every poll; returning 0 goes on waiting. */
static int32_t KAVRILO_CALL show(uint8_t motor, const KavriloMotorState* state, void* user) {
  (void)user;
  printf("\rmotor %u at %7d, %5d Hz", (unsigned)motor, (int)state->position, (int)state->velocity_hz);
  fflush(stdout);
  return 0;
}

int main(void) {
  printf("Kavrilo %s, %d board(s)\n", kavrilo_version(), (int)enumdevices());
  int32_t rc = opendevicebyindex(0);
  if (rc != SUCCESS) return fail("opening board 0", rc);
  printf("board %s: %s\n", getserialnumber(currentdeviceindex()), getproductname(currentdeviceindex()));

  uint8_t status = 0;
  if ((rc = setmode(MOTOR, KAVRILO_RAMP_MODE_RAMP, &status, TIMEOUT_MS)) != SUCCESS) return fail("setmode", rc);
  if ((rc = kavrilo_setvmax_checked(MOTOR, 4000, &status, TIMEOUT_MS)) != SUCCESS) return fail("v_max", rc);
  if ((rc = kavrilo_setamax_checked(MOTOR, 8000, &status, TIMEOUT_MS)) != SUCCESS) return fail("a_max", rc);
  if ((rc = setxtarget(MOTOR, 4000, &status, TIMEOUT_MS)) != SUCCESS) return fail("setxtarget", rc);

  rc = kavrilo_wait(MOTOR, 10000, 20, show, NULL, TIMEOUT_MS);
  printf("\n");
  if (rc != SUCCESS) {
    kavrilo_stop(MOTOR, NULL, TIMEOUT_MS);
    return fail("waiting for the move", rc);
  }
  int32_t position = 0;
  if ((rc = getxactual(MOTOR, &status, &position, TIMEOUT_MS)) != SUCCESS) return fail("getxactual", rc);
  printf("motor %d stopped at %d\n", MOTOR, (int)position);
  closedevice();
  return 0;
}
