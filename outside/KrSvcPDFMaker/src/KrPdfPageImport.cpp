// A page of a source document into a document being written. The page and
// everything it reaches are copied object by object into the document, and
// each stream's raw bytes go into the document's spool at once (filters and
// decode parameters unchanged), so that nothing of the copy refers back to
// the source: the source may be released right away and no file stays open
// for the pages a job has added. (qpdf's own foreign copy would keep the
// source's file open until the document is written.)
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>

#include <deque>
#include <map>
#include <utility>

#include "KrPdfSource.h"

namespace kr::pdf {
namespace {

// Thrown when the spool refuses bytes; carries the spool's status.
struct KrPdfSpoolRefused {
  KrSvcErr status;
};

// Raw stream bytes straight into the spool.
class KrPdfSpoolSink final : public Pipeline {
 public:
  explicit KrPdfSpoolSink(KrPdfSpool& spool) : Pipeline("page import", nullptr), spool_(spool) {}
  void write(unsigned char const* data, size_t len) override {
    if (status_ == kKrSvcNoErr) status_ = spool_.append(data, len);
    if (status_ != kKrSvcNoErr) throw KrPdfSpoolRefused{status_};
  }
  void finish() override {}
  // The spool's status of the first refused write (kept in case the reader
  // swallows the exception).
  KrSvcErr status() const { return status_; }

 private:
  KrPdfSpool& spool_;
  KrSvcErr status_ = kKrSvcNoErr;
};

bool hasType(QPDFObjectHandle dict, const char* type) {
  QPDFObjectHandle t = dict.getKey("/Type");
  return t.isName() && t.getName() == type;
}

class KrPdfPageCopier {
 public:
  explicit KrPdfPageCopier(KrSvcPDFDocument& doc) : doc_(doc), pdf_(*doc.pdf) {}
  KrPdfPageCopier(const KrPdfPageCopier&) = delete;
  KrPdfPageCopier& operator=(const KrPdfPageCopier&) = delete;

  // The copy of `page` (an indirect object of the document, not yet in its
  // page tree), its inherited attributes made its own.
  QPDFObjectHandle copyPage(QPDFObjectHandle page) {
    page_ = page.getObjGen();
    QPDFObjectHandle copy = copy_(page, 0);
    drain();
    for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
      if (!copy.getKey(key).isNull()) continue;
      QPDFObjectHandle inherited = inheritedAttribute(page, key);
      if (inherited.isNull()) continue;
      copy.replaceKey(key, copy_(inherited, 0));
      drain();
    }
    return copy;
  }

 private:
  // Deeper than any reader follows direct objects (qpdf's parser stops far
  // earlier); indirect objects are queued instead of followed, so a long
  // chain of them costs no stack.
  static constexpr int kMaxDepth = 1000;

  QPDFObjectHandle copy_(QPDFObjectHandle foreign, int depth) {
    if (depth > kMaxDepth) throw std::runtime_error("objects nested too deeply");
    if (foreign.isIndirect()) return reserve(foreign);
    if (foreign.isArray()) {
      QPDFObjectHandle a = QPDFObjectHandle::newArray();
      fillArray(foreign, a, depth);
      return a;
    }
    if (foreign.isDictionary()) {
      if (isOtherPage(foreign)) return QPDFObjectHandle::newNull();
      QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
      fillDictionary(foreign, d, depth, false);
      return d;
    }
    return scalar(foreign);
  }

  // A new scalar of the document with the value of `foreign` (direct or
  // behind a reference); null for what only content streams hold.
  static QPDFObjectHandle scalar(QPDFObjectHandle foreign) {
    switch (foreign.getTypeCode()) {
      case ::ot_boolean: return QPDFObjectHandle::newBool(foreign.getBoolValue());
      case ::ot_integer: return QPDFObjectHandle::newInteger(foreign.getIntValue());
      case ::ot_real: return QPDFObjectHandle::newReal(foreign.getRealValue());
      case ::ot_name: return QPDFObjectHandle::newName(foreign.getName());
      case ::ot_string: return QPDFObjectHandle::newString(foreign.getStringValue());
      default: return QPDFObjectHandle::newNull();
    }
  }

  // The document's object standing for an indirect object of the source:
  // made empty now, filled by drain().
  QPDFObjectHandle reserve(QPDFObjectHandle foreign) {
    const QPDFObjGen og = foreign.getObjGen();
    auto found = copied_.find(og);
    if (found != copied_.end()) return found->second;
    QPDFObjectHandle local;
    if (foreign.isStream()) {
      local = pdf_.newStream();
    } else if (foreign.isDictionary()) {
      local = isOtherPage(foreign) ? QPDFObjectHandle::newNull()
                                   : pdf_.makeIndirectObject(QPDFObjectHandle::newDictionary());
    } else if (foreign.isArray()) {
      local = pdf_.makeIndirectObject(QPDFObjectHandle::newArray());
    } else {
      local = scalar(foreign);  // a number or name behind a reference: taken by value
    }
    copied_.emplace(og, local);
    if (local.isIndirect()) pending_.emplace_back(foreign, local);
    return local;
  }

  void drain() {
    while (!pending_.empty()) {
      auto [foreign, local] = pending_.front();
      pending_.pop_front();
      if (foreign.isStream()) {
        copyStream(foreign, local);
      } else if (foreign.isDictionary()) {
        fillDictionary(foreign, local, 0, foreign.getObjGen() == page_);
      } else {
        fillArray(foreign, local, 0);
      }
    }
  }

  void fillArray(QPDFObjectHandle foreign, QPDFObjectHandle local, int depth) {
    const int n = foreign.getArrayNItems();
    for (int i = 0; i < n; ++i) local.appendItem(copy_(foreign.getArrayItem(i), depth + 1));
  }

  // The page itself leaves its /Parent behind: it gets the document's.
  void fillDictionary(QPDFObjectHandle foreign, QPDFObjectHandle local, int depth, bool isThePage) {
    for (const std::string& key : foreign.getKeys()) {
      if (isThePage && key == "/Parent") continue;
      local.replaceKey(key, copy_(foreign.getKey(key), depth + 1));
    }
  }

  void copyStream(QPDFObjectHandle foreign, QPDFObjectHandle local) {
    QPDFObjectHandle foreignDict = foreign.getDict();
    QPDFObjectHandle localDict = local.getDict();
    for (const std::string& key : foreignDict.getKeys()) {
      if (key == "/Length") continue;  // the writer sets it
      localDict.replaceKey(key, copy_(foreignDict.getKey(key), 1));
    }
    // A filter or its parameters behind a reference may still be an empty
    // placeholder here: the spool only keeps the handles, drain() fills them.
    KrPdfSpool& spool = *doc_.spool;
    const uint64_t start = spool.mark();
    KrPdfSpoolSink sink(spool);
    // Raw bytes: encryption removed, filters kept.
    const bool read = foreign.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, true, false);
    if (sink.status() != kKrSvcNoErr) throw KrPdfSpoolRefused{sink.status()};
    if (!read) throw std::runtime_error("unreadable stream data");
    if (KrSvcErr e = spool.attach(local, start, localDict.getKey("/Filter"), localDict.getKey("/DecodeParms")))
      throw KrPdfSpoolRefused{e};
  }

  // Pages other than the one copied, and page tree nodes, are not taken
  // along (an annotation's /P, a link's destination): they would bring in
  // the whole source.
  bool isOtherPage(QPDFObjectHandle dict) {
    if (hasType(dict, "/Pages")) return true;
    return hasType(dict, "/Page") && !(dict.isIndirect() && dict.getObjGen() == page_);
  }

  KrSvcPDFDocument& doc_;
  QPDF& pdf_;
  QPDFObjGen page_;
  std::map<QPDFObjGen, QPDFObjectHandle> copied_;
  std::deque<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pending_;
};

// A failed import: its spooled bytes go, and so does a text font made for it.
void dropFrom(KrSvcPDFDocument& doc, uint64_t start, bool hadFont) {
  doc.spool->discard(start);
  if (!hadFont) doc.textFont = QPDFObjectHandle();
}

}  // namespace
}  // namespace kr::pdf

using namespace kr::pdf;

KrSvcErr KrSvcPDFAddPDFPageWithQuartz(KrSvcPDFDocRef doc, KrSvcPDFSourceRef source, int32_t pageIndex,
                                      const tagPAGEOCRWORDRESULT* words, int32_t) {
  if (!doc || !source || !doc->pdf || !doc->spool || !source->pdf) return kKrSvcErrParam;
  KrPdfBox box;
  if (KrSvcErr e = pageMediaBox(*source, pageIndex, &box)) return e;
  KrPdfSpool& spool = *doc->spool;
  const uint64_t start = spool.mark();
  // Objects made before a failure stay in the document unreachable (the save
  // writes only what its pages reach); their spooled bytes go at once.
  const bool hadFont = doc->textFont.isInitialized();
  try {
    QPDFObjectHandle foreign = source->pages[static_cast<size_t>(pageIndex)];
    if (!foreign.isDictionary() || !foreign.isIndirect()) return kKrSvcErrBadData;
    KrPdfPageCopier copier(*doc);
    QPDFObjectHandle page = copier.copyPage(foreign);
    if (words) {
      if (KrSvcErr e = addTextLayer(*doc, page, box, words)) {
        dropFrom(*doc, start, hadFont);
        return e;
      }
    }
    doc->pdf->addPage(page, false);
  } catch (const KrPdfSpoolRefused& refused) {
    dropFrom(*doc, start, hadFont);
    return refused.status;
  } catch (...) {
    dropFrom(*doc, start, hadFont);
    return statusFromException(std::current_exception(), kKrSvcErrBadData);
  }
  return kKrSvcNoErr;
}
