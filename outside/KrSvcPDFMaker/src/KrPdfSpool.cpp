// The page spool: one unlinked temporary file per document being written and
// one stream data provider that serves every spooled stream from it at the
// save, in chunks, so that no page stays in memory once it was added.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "KrPdfInternal.h"

namespace kr::pdf {

KrSvcErr statusFromErrno(int err) { return KrSvcStatusFromErrno(err); }

KrSvcErr statusFromException(std::exception_ptr e, KrSvcErr otherwise) {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return kKrSvcErrMemory;
  } catch (const KrPdfSystemError& s) {
    return statusFromErrno(s.error);
  } catch (...) {
    return otherwise;
  }
}

namespace {

constexpr size_t kChunk = 256 * 1024;

struct Extent {
  uint64_t offset;
  uint64_t size;
};

// Owns the spool file; shared by the spool and every stream of the document
// (qpdf keeps the provider alive as long as a stream refers to it).
class KrPdfSpoolProvider final : public QPDFObjectHandle::StreamDataProvider {
 public:
  explicit KrPdfSpoolProvider(int fd) : fd_(fd) {}
  ~KrPdfSpoolProvider() override { ::close(fd_); }
  KrPdfSpoolProvider(const KrPdfSpoolProvider&) = delete;
  KrPdfSpoolProvider& operator=(const KrPdfSpoolProvider&) = delete;

  int fd() const { return fd_; }

  void set(QPDFObjGen og, Extent e) {
    std::lock_guard<std::mutex> lock(mutex_);
    extents_[og] = e;
  }

  void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override {
    Extent e{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = extents_.find(og);
      if (it == extents_.end()) {
        fail(EIO);
        throw std::logic_error("stream not in the page spool");
      }
      e = it->second;
    }
    std::vector<unsigned char> buf(static_cast<size_t>(std::min<uint64_t>(e.size, kChunk)));
    uint64_t done = 0;
    while (done < e.size) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(e.size - done, buf.size()));
      const ssize_t n = ::pread(fd_, buf.data(), want, static_cast<off_t>(e.offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = n < 0 ? errno : EIO;
        fail(err);
        throw KrPdfSystemError("page spool read", err);
      }
      pipeline->write(buf.data(), static_cast<size_t>(n));
      done += static_cast<uint64_t>(n);
    }
    pipeline->finish();
  }

  // 0, or the errno of the first failed read.
  int readError() const { return readError_.load(); }

 private:
  void fail(int err) {
    int none = 0;
    readError_.compare_exchange_strong(none, err);
  }
  int fd_;
  std::atomic<int> readError_{0};
  std::mutex mutex_;
  std::map<QPDFObjGen, Extent> extents_;
};

class KrPdfFileSpool final : public KrPdfSpool {
 public:
  explicit KrPdfFileSpool(int fd) : provider_(std::make_shared<KrPdfSpoolProvider>(fd)) {}

  KrSvcErr put(QPDFObjectHandle stream, const void* data, size_t size, QPDFObjectHandle filter,
               QPDFObjectHandle decodeParms) override {
    const uint64_t start = mark();
    if (KrSvcErr e = append(data, size)) return e;
    if (KrSvcErr e = attach(stream, start, filter, decodeParms)) {
      discard(start);
      return e;
    }
    return kKrSvcNoErr;
  }

  uint64_t mark() const override { return end_; }

  KrSvcErr append(const void* data, size_t size) override {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(provider_->fd(), p + done, std::min(size - done, kChunk),
                                 static_cast<off_t>(end_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = n < 0 ? errno : ENOSPC;
        // What was written of this call is dropped at once; the caller
        // discards the rest of its page.
        if (::ftruncate(provider_->fd(), static_cast<off_t>(end_)) != 0) {
          // The bytes beyond end_ are never served; the file goes with the spool.
        }
        return statusFromErrno(err);
      }
      done += static_cast<size_t>(n);
    }
    end_ += size;
    return kKrSvcNoErr;
  }

  KrSvcErr attach(QPDFObjectHandle stream, uint64_t start, QPDFObjectHandle filter,
                  QPDFObjectHandle decodeParms) override {
    if (start > end_ || !stream.isStream() || !stream.isIndirect()) return kKrSvcErrParam;
    try {
      provider_->set(stream.getObjGen(), Extent{start, end_ - start});
      stream.replaceStreamData(provider_, filter.isInitialized() ? filter : QPDFObjectHandle::newNull(),
                               decodeParms.isInitialized() ? decodeParms : QPDFObjectHandle::newNull());
    } catch (...) {
      return statusFromException(std::current_exception(), kKrSvcErrIO);
    }
    return kKrSvcNoErr;
  }

  void discard(uint64_t start) override {
    if (start >= end_) return;
    end_ = start;
    if (::ftruncate(provider_->fd(), static_cast<off_t>(end_)) != 0) {
      // Nothing refers to the dropped bytes; they go with the spool.
    }
  }

  uint64_t size() const override { return end_; }

  KrSvcErr readStatus() const override {
    const int err = provider_->readError();
    return err ? statusFromErrno(err) : KrSvcErr{kKrSvcNoErr};
  }

 private:
  std::shared_ptr<KrPdfSpoolProvider> provider_;
  uint64_t end_ = 0;
};

// An unnamed 0600 file in `folder`: O_TMPFILE where the file system has it,
// else a unique name removed at once.
int openSpoolFile(const std::string& folder, int* err) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *err = errno;
    return -1;
  }
  std::string name = folder + "/.krpdf-spool-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  ::unlink(name.c_str());
  return fd;
}

}  // namespace

std::unique_ptr<KrPdfSpool> KrPdfSpool::create(const std::string& folder, KrSvcErr* err) {
  KrSvcErr dummy = kKrSvcNoErr;
  if (!err) err = &dummy;
  *err = kKrSvcNoErr;
  if (folder.empty()) {
    *err = kKrSvcErrParam;
    return nullptr;
  }
  int sysErr = 0;
  const int fd = openSpoolFile(folder, &sysErr);
  if (fd < 0) {
    *err = statusFromErrno(sysErr);
    return nullptr;
  }
  try {
    return std::make_unique<KrPdfFileSpool>(fd);
  } catch (...) {
    ::close(fd);
    *err = kKrSvcErrMemory;
    return nullptr;
  }
}

}  // namespace kr::pdf
