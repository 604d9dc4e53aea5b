// The synchronization library's exported functions: plain C, cdecl, every
// number 32 bits wide, every "where to store" a pointer. The Windows conduit
// imports them from SYNC20.dll (by ordinal, two by name); on Linux they come
// from our libsync20.
#pragma once

#include <cstdint>

#include "platform/SyncRecords.h"

extern "C" {

std::int32_t SyncRegisterConduit(std::uint32_t* registration);   // 22
std::int32_t SyncUnRegisterConduit(std::uint32_t registration);  // 23
std::int32_t SyncReadDBList(std::int32_t zero, std::int32_t start, std::int32_t one,
                            mero::DbListEntry* entries, std::int32_t* count);  // 30
std::int32_t SyncOpenDB(const char* name, std::int32_t zero, std::uint8_t* handle,
                        std::int32_t mode);                          // 26
std::int32_t SyncCreateDB(mero::CreateDbBlock* block);               // 27
std::int32_t SyncCloseDB(std::int32_t handle);                       // 28
std::int32_t SyncDeleteDB(const char* name, std::int32_t card);      // 29
std::int32_t SyncResetSyncFlags(std::int32_t handle);                // 31
std::int32_t SyncWriteRec(mero::HandheldRecord* record);             // 32
std::int32_t SyncDeleteRec(mero::HandheldRecord* record);            // 33
std::int32_t SyncReadRecordByIndex(mero::HandheldRecord* record);    // 36
std::int32_t SyncReadNextModifiedRec(mero::HandheldRecord* record);  // 37
std::int32_t SyncReadDBAppInfoBlock(std::int32_t handle,
                                    mero::HeaderTransferBlock* block);  // 38
std::int32_t SyncWriteDBAppInfoBlock(std::int32_t handle,
                                     mero::HeaderTransferBlock* block);       // 39
std::int32_t SyncPurgeDeletedRecs(std::int32_t handle);                       // 40
std::int32_t SyncPurgeAllRecs(std::int32_t handle);                           // 41
std::int32_t SyncGetDBRecordCount(std::int32_t handle, std::int32_t* count);  // by name
std::int32_t SyncReadPositionXMap(mero::PositionMapBlock* block);             // by name

}  // extern "C"
