// Initialisation files: GetPrivateProfileStringA / WritePrivateProfileStringA over plain text files.
#pragma once

#include <cstddef>

// Copies the value of `key` in `section` of `fileName` into `returned` (at most size - 1 characters,
// always zero-terminated when size > 0) and returns the number of characters copied. Section and key
// names match without regard to ASCII case; blanks around the value are dropped. A missing file,
// section or key gives `defaultValue` (empty when null), with the same size limit.
// A backslash in `fileName` is a path separator, so ".\\ipconfig.ini" names ./ipconfig.ini.
std::size_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     char* returned, std::size_t size, const char* fileName);

// Writes `key`=`value` into `section` of `fileName`: replaces the key's line or adds one at the end of
// the section, adding the section (and the file) when missing. A null `value` removes the key, a null
// `key` removes the whole section. Every other line stays as it was. The file is replaced atomically;
// returns false (and leaves the file as it was) when it cannot be read or written.
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);
