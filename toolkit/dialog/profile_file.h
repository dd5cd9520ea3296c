// Initialisation files: GetPrivateProfileStringA / WritePrivateProfileStringA over plain text files.
#pragma once

#include <cstddef>

// Copies the value of `key` in `section` of `fileName` into `returned` (at most size - 1 characters,
// always zero-terminated when size > 0) and returns the number of characters copied. Section and key
// names match without regard to ASCII case; blanks around the value are dropped. A missing file,
// section or key gives `defaultValue` (empty when null), with the same size limit.
// A backslash in `fileName` is a path separator, so ".\\ipconfig.ini" names ./ipconfig.ini.
// Anything but a regular file (a FIFO, a device, a directory) is unreadable and never waited on.
std::size_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     char* returned, std::size_t size, const char* fileName);

// Writes `key`=`value` into `section` of `fileName`: replaces the key's line or adds one at the end of
// the section, adding the section (and the file) when missing. A null `value` removes the key, a null
// `key` removes the whole section. Every other line stays as it was. The file is replaced atomically
// by a new file with its mode and owner, flushed to disk; a symbolic link stays a link and the file
// it names gets the new contents (created when missing); a file with further hard links is rewritten
// in place, so that every name sees the new values. Returns false (and leaves the file as it was)
// when it cannot be read or written (it is not a regular file, or the caller may not write it), or
// when `section`, `key` or `value` holds a line break or `section` a ']'.
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);
