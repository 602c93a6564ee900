// The TMC428 register write ('w') and read ('r') commands, and the table-driven setters and
// getters of the per-motor and global registers built on them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "motion/out_param.h"
#include "motion/register_table.h"

namespace kav::motion {

// Writes the datum hi:mid:lo to `addr` OR the motor's selector; `status` gets the TMC428 status.
std::int32_t writeRegister(std::uint8_t motor, std::uint8_t addr, std::uint8_t hi, std::uint8_t mid,
                           std::uint8_t lo, std::uint8_t* status, std::uint32_t timeout);

// Reads `addr` OR the motor's selector OR the read bit.
std::int32_t readRegister(std::uint8_t motor, std::uint8_t addr, std::uint8_t* status,
                          std::uint8_t* hi, std::uint8_t* mid, std::uint8_t* lo,
                          std::uint32_t timeout);

// Packs `args` into the register's datum as its table says (converting, masking, forcing bits)
// and writes it. `args` are the register's written fields in table order.
std::int32_t setRegister(RegisterId id, std::uint8_t motor, std::initializer_list<Arg> args,
                         std::uint8_t* status, std::uint32_t timeout);

// Reads the register and stores its read fields, in table order, into `outs`; on any failure
// every out value (not `status`) becomes 0.
std::int32_t getRegister(RegisterId id, std::uint8_t motor, std::uint8_t* status,
                         std::initializer_list<OutParam> outs, std::uint32_t timeout);

// The same read reduced to one field: `fieldIndex` counts the register's read fields.
std::int32_t getRegisterField(RegisterId id, std::size_t fieldIndex, std::uint8_t motor,
                              OutParam out, std::uint8_t* status, std::uint32_t timeout);

}  // namespace kav::motion
