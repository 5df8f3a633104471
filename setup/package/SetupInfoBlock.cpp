/*
 * Builds an empty record: every byte zero, then the magic copied into its first eight bytes.
 */
#include "setup/package/SetupInfoBlock.h"

#include <cstring>

SetupInfoBlock::SetupInfoBlock() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    std::memcpy(m_magic, kSetupInfoMagic, sizeof(m_magic));
}
