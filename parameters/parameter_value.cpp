/*
 * Reads a counted block from an archive in steps of at most 65536 bytes: 150000 bytes arrive as
 * 65536, 65536 and 18928.
 */
#include "parameters/parameter_value.h"

#include <algorithm>

void ReadCountedBytes(CArchive& ar, int32_t size, std::vector<uint8_t>& bytes) {
    if (size < 0)
        throw CArchiveException(CArchiveException::genericException);
    constexpr size_t kStep = 65536;
    bytes.clear();
    size_t done = 0;
    while (done < static_cast<size_t>(size)) {
        const size_t step = std::min(kStep, static_cast<size_t>(size) - done);
        bytes.resize(done + step);
        ar.ReadExact(bytes.data() + done, static_cast<UINT>(step));
        done += step;
    }
}
