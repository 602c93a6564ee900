/* kavrilo/notify.h - part of kavrilo.h; include that instead. */
#ifndef KAVRILO_NOTIFY_H
#define KAVRILO_NOTIFY_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

KAVRILO_BEGIN_DECLS

KAVRILO_END_DECLS

#endif
