/*
 * Moves the scanner configuration text between the SDK and the file SCLSCAN_CONFIG_FILE, in either
 * direction, by way of a shared memory block. get_scanif_config_data() has the SDK fill the block,
 * checks it and writes the file; set_scanif_config_data() reads the file, fills the block and has
 * the SDK save it. A failure in either is recorded twice: as an error triple in the object, which
 * get_sclscan_error() hands out, and as an event-log entry. The block is allocated and released
 * within the same call.
 */
#include "app_cls_scl_scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app_cls_sdk_public.h"
#include "scn_root.h"

namespace {

// Event-log sources of this library.
constexpr unsigned char kSource1 = 0x98, kSource2 = 0x41, kSource3 = 0xA1;
constexpr unsigned short kEventFailure = 0x2900;
constexpr unsigned short kEventStoreRefused = 0x2904;
constexpr unsigned short kEventNoData = 0x2956;
constexpr unsigned char kKindError = 0x10;
constexpr unsigned char kKindNotice = 0x30;

constexpr app_cls_sdk_public::PRCS_ID kPrcsId = static_cast<app_cls_sdk_public::PRCS_ID>(1);
constexpr char kSectionMark[] = "[system]";
// sizeof counts the terminator, so 9 - 1 = 8 characters are compared and the text may go on right
// after the mark.
constexpr size_t kSectionMarkLen = sizeof(kSectionMark) - 1;
constexpr size_t kTextBufSize = SCLSCAN_TRANSFER_SIZE + 1;  // the largest text and its terminator
constexpr size_t kLineBufSize = 256;

// Places in this library: error triples' `line` and the events' place.
constexpr long kPlaceGetNullNo = 1101;
constexpr long kPlaceGetNullDetail = 1102;
constexpr long kPlaceGetNullLine = 1103;
constexpr long kPlaceGetShmAlloc = 1104;
constexpr long kPlaceGetRead = 1105;
constexpr long kPlaceGetLength = 1106;
constexpr long kPlaceGetNoSection = 1107;
constexpr long kPlaceGetOpen = 1108;
constexpr long kPlaceGetWrite = 1109;
constexpr long kPlaceGetShmFree = 1110;
// Numbers from 1201 on mark places in set_scanif_config_data(), those from 1101 on places in
// get_scanif_config_data(). Keep them distinct, as the number tells which check failed.
constexpr long kPlaceSetStat = 1201;
constexpr long kPlaceSetNotFile = 1202;
constexpr long kPlaceSetOpen = 1203;
constexpr long kPlaceSetEmpty = 1204;
constexpr long kPlaceSetShmAlloc = 1205;
constexpr long kPlaceSetSave = 1206;
constexpr long kPlaceSetShmFree = 1207;

}  // namespace

app_cls_scl_scan::app_cls_scl_scan() : No(0), Detail(0), line(0), log_data{}, reserved(0) {}

app_cls_scl_scan::~app_cls_scl_scan() {
  No = 0;
  Detail = 0;
  line = 0;
}

// Overwrites the triple of an earlier failure; only the latest one is kept.
void app_cls_scl_scan::set_error(long no, long detail, long place) {
  No = no;
  Detail = detail;
  line = place;
}

void app_cls_scl_scan::put_event(unsigned short event, unsigned char klass, unsigned long v1, unsigned long v2,
                                 unsigned long v3, long place) {
  // log_data is shared by all events of the object, so it is cleared before each record is built.
  std::memset(&log_data, 0, sizeof(log_data));
  char* data = create_expand_data(v1, v2, v3, static_cast<unsigned long>(place), &log_data.record);
  put_logif_log(event, kKindError, klass, kSource1, kSource2, kSource3, data, CTLLOG_RECORD_LENGTH);
}

// Logged as a notice without a data record, so the place is found only in the error triple.
void app_cls_scl_scan::put_no_data() {
  put_logif_log(kEventNoData, kKindNotice, 3, kSource1, kSource2, kSource3, nullptr, CTLLOG_NO_DATA);
}

// Returns 0 on success, -2 for a null argument, -3 when the block does not start with the section
// mark, and -1 for other failures. The three out values are written only when an SDK call fails;
// after a bad length or a file error they keep what the caller put there.
int app_cls_scl_scan::get_scanif_config_data(long* sdk_no, long* sdk_detail, long* sdk_line) {
  char text[kTextBufSize];
  std::memset(text, 0, sizeof(text));

  // Picks the first null pointer in argument order. This comes before any SDK call because the
  // error paths below write through all three pointers.
  long nullPlace = sdk_no == nullptr       ? kPlaceGetNullNo
                   : sdk_detail == nullptr ? kPlaceGetNullDetail
                   : sdk_line == nullptr   ? kPlaceGetNullLine
                                           : 0;
  if (nullPlace != 0) {
    set_error(SCLSCAN_ERR_PARAM, SCLSCAN_DETAIL_GET, nullPlace);
    put_event(kEventFailure, 1, SCLSCAN_ERR_PARAM, 0, 0, nullPlace);
    return -2;
  }

  app_cls_sdk_public sdk(kPrcsId);
  int id = -1;
  void* addr = nullptr;
  if (!sdk.sdk_shm_alloc(SCLSCAN_TRANSFER_SIZE, &id, &addr)) {
    sdk.get_sdk_error(sdk_no, sdk_detail, sdk_line);
    set_error(SCLSCAN_ERR_SHM_ALLOC, SCLSCAN_DETAIL_GET, kPlaceGetShmAlloc);
    put_event(kEventFailure, 1, *sdk_no, *sdk_detail, *sdk_line, kPlaceGetShmAlloc);
    return -1;
  }

  // From here on failures set result instead of returning, so that control always reaches
  // sdk_shm_free().
  int result = 0;
  app_sdk_devc_info_get_app_in_param_st in{id, 0, static_cast<uint32_t>(SCLSCAN_TRANSFER_SIZE)};
  app_sdk_devc_info_get_app_out_param_st out{};
  const auto* block = static_cast<const char*>(addr);
  // The length checks also cover the offset. The sum is taken in 64 bits because in 32 bits an
  // offset of 0xFFFFFFFF and a length of 2 would wrap to 1 and pass.
  if (!sdk.sdk_devc_info_get_app(in, &out)) {
    sdk.get_sdk_error(sdk_no, sdk_detail, sdk_line);
    set_error(SCLSCAN_ERR_GET, SCLSCAN_DETAIL_GET, kPlaceGetRead);
    put_event(kEventStoreRefused, 0, *sdk_no, *sdk_detail, *sdk_line, kPlaceGetRead);
    result = -1;
  } else if (out.data_length == 0 || out.data_length > SCLSCAN_TRANSFER_SIZE ||
             static_cast<uint64_t>(out.data_offset) + out.data_length > SCLSCAN_TRANSFER_SIZE) {
    // A text that would run past the block is as unusable as a bad length.
    set_error(SCLSCAN_ERR_DATA, SCLSCAN_DETAIL_GET, kPlaceGetLength);
    put_event(kEventFailure, 1, SCLSCAN_ERR_DATA, 0, 0, kPlaceGetLength);
    result = -1;
  } else if (std::memcmp(block, kSectionMark, kSectionMarkLen) != 0) {
    set_error(SCLSCAN_ERR_DATA, SCLSCAN_DETAIL_GET, kPlaceGetNoSection);
    put_no_data();
    result = -3;
  } else {
    char path[SCN_PATH_MAX_LEN + 1];
    int rc = scn_root_path(SCLSCAN_CONFIG_FILE, path, sizeof(path));
    // Opening with "wb" empties the file, so it happens only after the block has passed its
    // checks; a refused block leaves the existing file as it was.
    FILE* fp = rc == 0 ? std::fopen(path, "wb") : nullptr;
    // scn_root_path() returns a negative errno value. Storing it in errno lets a path that is too
    // long and a failed fopen() share the branch below.
    if (rc != 0) errno = -rc;
    if (fp == nullptr) {
      int err = errno;
      set_error(SCLSCAN_ERR_OPEN, SCLSCAN_DETAIL_GET, kPlaceGetOpen);
      put_event(kEventFailure, 1, static_cast<unsigned long>(err), 0, 0, kPlaceGetOpen);
      result = -1;
    } else {
      // text was zeroed and is one byte longer than the largest length allowed, so the copy is
      // always terminated. fputs() stops at the first zero byte, which keeps padding out of the
      // file.
      std::memcpy(text, block + out.data_offset, out.data_length);
      bool written = std::fputs(text, fp) >= 0;
      // errno is saved before fclose() can change it.
      int err = errno;
      // Buffered text may reach the disk only at fclose(), so its failure counts as a write error
      // too, unless an earlier one is already held in err.
      if (std::fclose(fp) != 0 && written) {
        written = false;
        err = errno;
      }
      if (!written) {
        // A file that could not be written whole is not a success.
        set_error(SCLSCAN_ERR_OPEN, SCLSCAN_DETAIL_GET, kPlaceGetWrite);
        put_event(kEventFailure, 1, static_cast<unsigned long>(err), 0, 0, kPlaceGetWrite);
        result = -1;
      }
    }
  }

  // The call stands first in the condition so that the block is released on every path; a failed
  // release is reported only if nothing failed before it, which keeps the first error.
  if (!sdk.sdk_shm_free(id, addr) && result == 0) {
    sdk.get_sdk_error(sdk_no, sdk_detail, sdk_line);
    set_error(SCLSCAN_ERR_SHM_FREE, SCLSCAN_DETAIL_GET, kPlaceGetShmFree);
    put_event(kEventFailure, 1, *sdk_no, *sdk_detail, *sdk_line, kPlaceGetShmFree);
    result = -1;
  }
  return result;
}

// The file is read completely before the shared memory is allocated, so the early returns up to
// there have no block to release.
int app_cls_scl_scan::set_scanif_config_data() {
  char text[kTextBufSize];
  char lineBuf[kLineBufSize];
  std::memset(text, 0, sizeof(text));
  std::memset(lineBuf, 0, sizeof(lineBuf));

  char path[SCN_PATH_MAX_LEN + 1];
  int rc = scn_root_path(SCLSCAN_CONFIG_FILE, path, sizeof(path));
  struct stat st {};
  // If the path could not be built, stat() is not called and the error comes from rc rather than
  // errno.
  if (rc != 0 || stat(path, &st) != 0) {
    int err = rc != 0 ? -rc : errno;
    set_error(SCLSCAN_ERR_FILE, SCLSCAN_DETAIL_SET, kPlaceSetStat);
    put_event(kEventFailure, 1, static_cast<unsigned long>(err), 0, 0, kPlaceSetStat);
    return -1;
  }
  // A file of exactly SCLSCAN_TRANSFER_SIZE bytes is still accepted.
  if (!S_ISREG(st.st_mode) || st.st_size > SCLSCAN_TRANSFER_SIZE) {
    set_error(SCLSCAN_ERR_FILE, SCLSCAN_DETAIL_SET, kPlaceSetNotFile);
    put_event(kEventFailure, 1, SCLSCAN_ERR_FILE, 0, 0, kPlaceSetNotFile);
    return -1;
  }
  FILE* fp = std::fopen(path, "r");
  if (fp == nullptr) {
    int err = errno;
    set_error(SCLSCAN_ERR_OPEN, SCLSCAN_DETAIL_SET, kPlaceSetOpen);
    put_event(kEventFailure, 1, static_cast<unsigned long>(err), 0, 0, kPlaceSetOpen);
    return -1;
  }
  // The file may have grown since stat(): take no more than the transfer size.
  size_t used = 0;
  // fgets() returns at most 255 characters at a time; a longer line arrives in pieces that are
  // joined again without a gap.
  while (used < SCLSCAN_TRANSFER_SIZE && std::fgets(lineBuf, sizeof(lineBuf), fp) != nullptr) {
    size_t n = std::strlen(lineBuf);
    // Cuts the last piece to the room left: with 100 bytes free, a piece of 255 gives 100 and the
    // loop ends. The final byte of text stays 0.
    if (n > SCLSCAN_TRANSFER_SIZE - used) n = SCLSCAN_TRANSFER_SIZE - used;
    std::memcpy(text + used, lineBuf, n);
    used += n;
  }
  std::fclose(fp);
  if (text[0] == '\0') {
    set_error(SCLSCAN_ERR_EMPTY, SCLSCAN_DETAIL_SET, kPlaceSetEmpty);
    put_event(kEventFailure, 1, SCLSCAN_ERR_EMPTY, 0, 0, kPlaceSetEmpty);
    return -1;
  }

  app_cls_sdk_public sdk(kPrcsId);
  long sdkNo = 0, sdkDetail = 0, sdkLine = 0;
  int id = -1;
  void* addr = nullptr;
  if (!sdk.sdk_shm_alloc(SCLSCAN_TRANSFER_SIZE, &id, &addr)) {
    sdk.get_sdk_error(&sdkNo, &sdkDetail, &sdkLine);
    set_error(SCLSCAN_ERR_SHM_ALLOC, SCLSCAN_DETAIL_SET, kPlaceSetShmAlloc);
    put_event(kEventFailure, 1, sdkNo, sdkDetail, sdkLine, kPlaceSetShmAlloc);
    return -1;
  }
  // Copies the full size, not just the bytes used: the zeros behind the text overwrite whatever
  // the block held.
  std::memcpy(addr, text, SCLSCAN_TRANSFER_SIZE);
  int result = 0;
  app_sdk_devc_info_save_in_param_st in{id, 0, static_cast<uint32_t>(SCLSCAN_TRANSFER_SIZE)};
  app_sdk_devc_info_save_out_param_st out{};
  if (!sdk.sdk_devc_info_save(in, &out)) {
    sdk.get_sdk_error(&sdkNo, &sdkDetail, &sdkLine);
    set_error(SCLSCAN_ERR_SAVE, SCLSCAN_DETAIL_SET, kPlaceSetSave);
    put_event(kEventStoreRefused, 0, sdkNo, sdkDetail, sdkLine, kPlaceSetSave);
    result = -1;
  }
  if (!sdk.sdk_shm_free(id, addr) && result == 0) {
    sdk.get_sdk_error(&sdkNo, &sdkDetail, &sdkLine);
    set_error(SCLSCAN_ERR_SHM_FREE, SCLSCAN_DETAIL_SET, kPlaceSetShmFree);
    put_event(kEventFailure, 1, sdkNo, sdkDetail, sdkLine, kPlaceSetShmFree);
    result = -1;
  }
  return result;
}

// Meant to be called after a failure: a later success does not clear the triple. If one pointer is
// null, none of the values is written.
void app_cls_scl_scan::get_sclscan_error(long* no, long* detail, long* place) {
  if (no == nullptr || detail == nullptr || place == nullptr) return;
  *no = No;
  *detail = Detail;
  *place = line;
}
