/* kavrilo/i2c.h - part of kavrilo.h; include that instead. */
#ifndef KAVRILO_I2C_H
#define KAVRILO_I2C_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

KAVRILO_BEGIN_DECLS

KAVRILO_END_DECLS

#endif
