#include "comm/Termios2.h"

// No <termios.h> here: see Termios2.h.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

int iSetTermios2BaudRate(int fd, Uint32 rate) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  // BOTHER in both the output (CBAUD) and input (CIBAUD) fields: the speeds are then taken
  // from c_ospeed and c_ispeed as numbers.
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ospeed = rate;
  tio.c_ispeed = rate;
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

int iGetTermios2BaudRate(int fd, Uint32& rate) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  rate = tio.c_ospeed;
  return 0;
}
