// The file call parameter files need beyond the data folder's: a write of the
// file's start that keeps the rest (a parameter file carries the whole memory
// and the version text after the bytes the dialog edits), telling a file that
// cannot be opened from one that cannot be written.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kor::pfile {

enum class WriteResult { Ok, OpenFailed, WriteFailed };
// Puts n bytes at the start of the file, creating it when missing, and keeps the
// rest; the file is replaced whole, so a failed write leaves it as it was.
WriteResult write_head(const char* path, const uint8_t* data, size_t n);

}  // namespace kor::pfile
