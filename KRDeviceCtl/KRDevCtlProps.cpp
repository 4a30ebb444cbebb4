// The property interface of KRDevCtl: WriteProps applies a list of property
// records to the scan settings, ReadProps answers one identifier; identifiers
// without a field of the base go to the model's hooks.
#include <cstring>

#include "KRDevCtl.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KrByteOrder.h"
#include "KRScanControllerDevice.h"
#include "KRUSBDriver.h"

namespace {

// What WriteProps does with an identifier.
enum class WriteAction { Byte, Word, PageSize, MultiFeed, SaveFolder, ResetCount, Ignore, Model };

// The one-byte fields that an identifier stores and reads directly.
uint8_t* byteField(KR_SCAN_SETTINGS& s, uint16_t id) {
  switch (id) {
    case kKRPropScanFace: return &s.SCAN_FACE;
    case kKRPropCustPageSizeUnit: return &s.CUST_PAGE_SIZE_UNIT;
    case kKRPropMixedPaperSizeSupport: return &s.MIXEDPAPERSIZE_SUPPORT;
    case kKRPropColorMode: return &s.COLOR_MODE;
    case kKRPropMonoLevel: return &s.MONO_LEVEL;
    case kKRPropGammaConvType: return &s.GAMMA_CONV_TYPE;
    case kKRPropBlankSkip: return &s.BLANK_SKIP;
    case kKRPropDirectionAdjust: return &s.DIRECTION_ADJUST;
    case kKRPropInclinationAdjust: return &s.INCLINATION_ADJUST;
    case kKRPropSenmeiHosei: return &s.SENMEI_HOSEI;
    case kKRPropReduceBleedThrough: return &s.REDUCE_BLEED_THROUGH;
    case kKRPropFileFormat: return &s.FILE_FORMAT;
    case kKRPropCompressType: return &s.COMPRESS_TYPE;
    case kKRPropCompressLevel: return &s.COMPRESS_LEVEL;
    case kKRPropUSBPower: return &s.USBPower;
    case kKRPropDocumentMode: return &s.DOCUMENT_MODE;
    case kKRPropResoMode: return &s.RESO_MODE;
    case kKRPropDFCKMode: return &s.DFCK_MODE;
    case kKRPropBizCardCompressLevel: return &s.BIZCARD_COMPRESS_LEVEL;
    case kKRPropMultiCrop: return &s.MULTI_CROP;
    default: return nullptr;
  }
}

uint16_t* wordField(KR_SCAN_SETTINGS& s, uint16_t id) {
  switch (id) {
    case kKRPropScanResX: return &s.SCAN_RES_X;
    case kKRPropScanResY: return &s.SCAN_RES_Y;
    case kKRPropPagesPerFile: return &s.PAGES_PER_FILE;
    default: return nullptr;
  }
}

WriteAction writeAction(uint16_t id) {
  switch (id) {
    case kKRPropPagesSizeCode: return WriteAction::PageSize;
    case kKRPropMixedPaperSizeSupport: return WriteAction::MultiFeed;
    case kKRPropSaveFolder: return WriteAction::SaveFolder;
    case kKRPropConsumeCount2:
    case kKRPropConsumeCount3: return WriteAction::ResetCount;
    case kKRPropAccepted48:
    case kKRPropAccepted49:
    case kKRPropShouldSaveToFolder: return WriteAction::Ignore;
    // Read-only in the base: the model decides.
    case kKRPropFirmwareRevision:
    case kKRPropUSBReleaseNumber:
    case kKRPropConsumeCount1:
    case kKRPropUSBPower: return WriteAction::Model;
    default: break;
  }
  KR_SCAN_SETTINGS probe{};
  if (wordField(probe, id)) return WriteAction::Word;
  if (byteField(probe, id)) return WriteAction::Byte;
  return WriteAction::Model;
}

}  // namespace

int KRDevCtl::WriteProps(KR_PROP* props, uint8_t count) {
  if (!props) {
    KRDEV_LOG(kKRDevErrNoPropList, "The value of pPropsIn is null");
    return static_cast<int>(kKRDevErrNoPropList);
  }
  if (count == 0) {
    KRDEV_LOG(kKRDevErrNoPropList, "The value of nPropsCnt is zero");
    return static_cast<int>(kKRDevErrNoPropList);
  }
  int result = 0;
  for (uint8_t i = 0; i < count; ++i) {
    const uint16_t id = props[i].id;
    KR_PROPVALUE value;
    std::memcpy(&value, &props[i].value, sizeof value);
    switch (writeAction(id)) {
      case WriteAction::Byte:
        *byteField(m_ScanSettings, id) = value.data[0];
        break;
      case WriteAction::Word:
        *wordField(m_ScanSettings, id) = kr::getLE16(value.data);
        break;
      case WriteAction::PageSize:
        m_ScanSettings.PAGES_SIZE_CODE = kr::getLE16(value.data);
        break;
      case WriteAction::MultiFeed:
        // The scan controller's final multi-feed check value, not the record's.
        m_ScanSettings.MIXEDPAPERSIZE_SUPPORT =
            g_pScanControllerDevice
                ? static_cast<uint8_t>(g_pScanControllerDevice->m_ScanningSettingForKRCrop.iCheckMultiFeed & 0xFF)
                : value.data[0];
        break;
      case WriteAction::SaveFolder:
        std::memcpy(m_ScanSettings.SAVE_FOLDER, value.data, sizeof m_ScanSettings.SAVE_FOLDER);
        m_ScanSettings.SAVE_FOLDER[sizeof m_ScanSettings.SAVE_FOLDER - 1] = '\0';
        break;
      case WriteAction::ResetCount: {
        const bool second = id == kKRPropConsumeCount2;
        int rc = LockDeviceWithRetry();
        if (rc == 0) {
          rc = DoClearCount(second ? 1 : 2);
          ReleaseDeviceLock();
        }
        if (rc != 0) {
          KRDEV_LOG(static_cast<uint32_t>(rc), "The DoClearCount() function returns an error");
          return rc;
        }
        (second ? m_ScanSettings.CONSUME_COUNT2 : m_ScanSettings.CONSUME_COUNT3) = 0;
        break;
      }
      case WriteAction::Ignore:
        break;
      case WriteAction::Model:
        result = DoWriteCustProp(id, value);
        if (result != 0) KRDEV_LOG(static_cast<uint32_t>(result), "The DoWriteCustProp() function returns an error");
        break;
    }
  }
  return result;
}

int KRDevCtl::ReadProps(uint16_t id, KR_PROPVALUE* value) {
  if (!value) {
    KRDEV_LOG(kKRDevErrBadParameter, "The value of pPropValue is null");
    return static_cast<int>(kKRDevErrBadParameter);
  }
  switch (id) {
    case kKRPropPagesSizeCode:
      kr::putLE16(value->data, static_cast<uint16_t>(m_ScanSettings.PAGES_SIZE_CODE & 0xFFFF));
      return 0;
    case kKRPropFirmwareRevision:
      std::memcpy(value->data, m_ScanSettings.FIRMWARE_REVISION, sizeof m_ScanSettings.FIRMWARE_REVISION);
      return 0;
    case kKRPropUSBReleaseNumber:
      if (!m_pobjKRUSBDriver) {
        KRDEV_LOG(kKRDevErrNoTransport, "m_pobjKRUSBDriver is NULL");
        return static_cast<int>(kKRDevErrNoTransport);
      }
      kr::putLE16(value->data, m_pobjKRUSBDriver->m_usUSBReleaseNumber);
      return 0;
    case kKRPropConsumeCount1:
    case kKRPropConsumeCount2:
    case kKRPropConsumeCount3: {
      unsigned long c1 = 0, c2 = 0, c3 = 0;
      int rc = LockDeviceWithRetry();
      if (rc == 0) {
        rc = DoGetCount(&c1, &c2, &c3);
        ReleaseDeviceLock();
      }
      if (rc != 0) {
        KRDEV_LOG(static_cast<uint32_t>(rc), id == kKRPropConsumeCount2 ? "The DoGetCount returns an error"
                                                                         : "The DoGetCount() function returns an error");
        return rc;
      }
      uint32_t counter = 0;
      if (id == kKRPropConsumeCount1) counter = m_ScanSettings.CONSUME_COUNT1 = static_cast<uint32_t>(c1);
      if (id == kKRPropConsumeCount2) counter = m_ScanSettings.CONSUME_COUNT2 = static_cast<uint32_t>(c2);
      if (id == kKRPropConsumeCount3) counter = m_ScanSettings.CONSUME_COUNT3 = static_cast<uint32_t>(c3);
      kr::putLE32(value->data, counter);
      return 0;
    }
    default:
      break;
  }
  // The fields a read returns as they stand (identifiers up to 40; 42 and
  // above go to the model).
  if (id <= kKRPropBizCardCompressLevel) {
    if (uint16_t* w = wordField(m_ScanSettings, id)) {
      kr::putLE16(value->data, *w);
      return 0;
    }
    if (uint8_t* b = byteField(m_ScanSettings, id)) {
      value->data[0] = *b;
      return 0;
    }
  }
  const int rc = DoReadCustProps(id, value);
  if (rc != 0) KRDEV_LOG(static_cast<uint32_t>(rc), "The DoReadCustProps() function returns an error");
  return rc;
}
