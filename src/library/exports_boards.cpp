// Exports of the several-boards family: open and close a board of its own, and choose the
// calling thread's current board. Each takes the locks it needs itself (library/boards.h).
#include "kavrilo.h"
#include "library/boards.h"
#include "library/export_guard.h"

extern "C" {

KAVRILO_API int32_t KAVRILO_CALL kavrilo_board_open(const char* serial, int32_t index,
                                                    kavrilo_board** board) noexcept {
  return kav::guarded(int32_t{ERR_UNKNOWN_ERROR},
                      [&] { return kav::openBoard(serial, index, board); });
}
KAVRILO_API int32_t KAVRILO_CALL kavrilo_board_close(kavrilo_board* board) noexcept {
  return kav::guarded(int32_t{ERR_UNKNOWN_ERROR}, [&] { return kav::closeBoard(board); });
}
KAVRILO_API kavrilo_board* KAVRILO_CALL kavrilo_use_board(kavrilo_board* board) noexcept {
  return kav::guarded(static_cast<kavrilo_board*>(nullptr), [&] { return kav::useBoard(board); });
}
}
