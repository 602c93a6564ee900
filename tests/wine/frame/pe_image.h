// Reads the export and import directories of a module mapped into this process, so a test sees
// the DLL's tables exactly as the Windows loader (here Wine's) laid them out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kav::test {

struct NamedExport {
  std::string name;
  unsigned ordinal;
};

struct ExportDirectory {
  std::vector<NamedExport> named;
  std::vector<unsigned> ordinalsWithCode;  // every ordinal whose address slot is not empty
};

inline const IMAGE_DATA_DIRECTORY& dataDirectory(HMODULE module, unsigned entry) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // PE32 on 32-bit x86, PE32+ on x86-64: the optional header, and so its data directories, of
  // this program's own width, which is the only width it can load.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[entry];
}

template <class T>
const T* atRva(HMODULE module, DWORD rva) {
  return reinterpret_cast<const T*>(reinterpret_cast<const std::uint8_t*>(module) + rva);
}

inline ExportDirectory readExports(HMODULE module) {
  ExportDirectory result;
  const IMAGE_DATA_DIRECTORY& entry = dataDirectory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (entry.VirtualAddress == 0) return result;
  const auto* dir = atRva<IMAGE_EXPORT_DIRECTORY>(module, entry.VirtualAddress);
  const auto* functions = atRva<DWORD>(module, dir->AddressOfFunctions);
  const auto* names = atRva<DWORD>(module, dir->AddressOfNames);
  const auto* nameOrdinals = atRva<WORD>(module, dir->AddressOfNameOrdinals);
  for (DWORD i = 0; i < dir->NumberOfFunctions; ++i) {
    if (functions[i] != 0) result.ordinalsWithCode.push_back(static_cast<unsigned>(dir->Base + i));
  }
  for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
    result.named.push_back({atRva<char>(module, names[i]), static_cast<unsigned>(dir->Base + nameOrdinals[i])});
  }
  return result;
}

// The DLL names of the import directory and of the delay-load directory, as the file spells them.
inline std::vector<std::string> readImportedDlls(HMODULE module) {
  std::vector<std::string> dlls;
  const IMAGE_DATA_DIRECTORY& imports = dataDirectory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (imports.VirtualAddress != 0) {
    for (const auto* d = atRva<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); d->Name != 0; ++d) {
      dlls.emplace_back(atRva<char>(module, d->Name));
    }
  }
  const IMAGE_DATA_DIRECTORY& delayed = dataDirectory(module, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
  if (delayed.VirtualAddress != 0) {
    for (const auto* d = atRva<IMAGE_DELAYLOAD_DESCRIPTOR>(module, delayed.VirtualAddress); d->DllNameRVA != 0; ++d) {
      dlls.emplace_back(atRva<char>(module, d->DllNameRVA));
    }
  }
  return dlls;
}

}  // namespace kav::test
