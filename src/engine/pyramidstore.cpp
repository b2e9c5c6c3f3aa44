#include "engine/pyramidstore.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "engine/bytefile.h"
#include "engine/files.h"
#include "engine/partfolder.h"
#include "engine/switchover.h"
#include "engine/zipfile.h"

namespace torvel {

namespace {

// One file beside the pyramid, complete under its part name.
std::unique_ptr<PartFile> partOf(const std::string& path, const std::vector<uint8_t>& bytes, std::string& why) {
  auto part = std::make_unique<PartFile>();
  if (!part->create(path, why)) return nullptr;
  ByteFile file;
  file.adopt(part->duplicate());
  file.write(bytes.data(), bytes.size());
  file.close();
  if (const int e = file.takeError()) {
    why = systemErrorText(e);
    return nullptr;
  }
  return part;
}

class FolderStore : public PyramidStore {
 public:
  FolderStore(std::string outDir, std::string folder) : outDir_(std::move(outDir)), folder_(std::move(folder)) {}
  // What the folder replaced goes once every name is switched, while the run ends.
  ~FolderStore() override {
    if (remover_.joinable()) remover_.join();
  }
  bool create(std::string& why) { return part_.create(outDir_ + folder_, why); }

  bool putTile(const std::string& relative, const std::vector<uint8_t>& bytes, std::string& why) override {
    return part_.write(relative, bytes.data(), bytes.size(), why);
  }

  // Every file is complete under its part name before any takes its final
  // name; then the folder, the descriptor and the page are switched
  // together, and what they replaced goes on a helper thread while the run
  // ends. OpenSeadragon's files are written only where none are yet.
  PartFile::Published publish(const std::vector<StoredFile>& beside, bool replace, std::string& why) override {
    std::vector<std::unique_ptr<PartFile>> files;
    if (!prepareBeside(beside, files, why)) return PartFile::Published::Failed;
    std::vector<SwitchStep> steps = {{part_.partName(), part_.finalName()}};
    for (auto& f : files) {
      if (!f->intact()) {
        why = "the part file " + f->partPath() + " was removed or replaced by another program";
        return PartFile::Published::Failed;
      }
      steps.push_back({fileNameOf(f->partPath()), fileNameOf(f->finalPath())});
    }
    part_.openToReaders();
    const int folder = ::open(outDir_.empty() ? "." : outDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const SwitchResult switched = switchTogether(folder, steps, replace);
    if (folder >= 0) ::close(folder);
    if (!switched.done) {
      why = switched.nameTaken ? outDir_ + switched.failedName + " appeared while it was written and was not replaced"
                               : switched.why;
      return switched.nameTaken ? PartFile::Published::NameTaken : PartFile::Published::Failed;
    }
    part_.published(switched.exchanged[0]);
    written_.push_back(outDir_ + folder_ + "/");
    for (size_t i = 0; i < files.size(); ++i) {
      files[i]->published();
      written_.push_back(files[i]->finalPath());
      if (switched.exchanged[i + 1]) replacedFiles_.push_back(outDir_ + steps[i + 1].part);
    }
    remover_ = std::thread([this] {
      part_.removeReplaced();
      for (const std::string& f : replacedFiles_) removeFile(f);
    });
    // Another run may have put the viewer there meanwhile: theirs is as good.
    if (viewerFolder_ && viewer_.publish(false, why) == PartFile::Published::Failed) return PartFile::Published::Failed;
    return PartFile::Published::Yes;
  }

  std::vector<std::string> written() const override { return written_; }

 private:
  bool prepareBeside(const std::vector<StoredFile>& beside, std::vector<std::unique_ptr<PartFile>>& files,
                     std::string& why) {
    for (const StoredFile& f : beside) {
      const size_t slash = f.path.find('/');
      if (slash == std::string::npos) {
        files.push_back(partOf(outDir_ + f.path, f.bytes, why));
        if (!files.back()) return false;
        continue;
      }
      const std::string top = f.path.substr(0, slash);
      if (folderExists(outDir_ + top)) continue;  // kept as it is
      if (!viewerFolder_ && !viewer_.create(outDir_ + top, why)) return false;
      viewerFolder_ = true;
      if (!viewer_.write(f.path.substr(slash + 1), f.bytes.data(), f.bytes.size(), why)) return false;
    }
    return true;
  }

  std::string outDir_, folder_;
  PartFolder part_, viewer_;
  bool viewerFolder_ = false;
  std::vector<std::string> written_, replacedFiles_;
  std::thread remover_;
};

class ZipStore : public PyramidStore {
 public:
  ZipStore(std::string path, std::string folder) : path_(std::move(path)), folder_(std::move(folder)) {}
  bool create(std::string& why) {
    if (!part_.create(path_, why)) return false;
    file_.adopt(part_.duplicate());
    zip_ = std::make_unique<ZipWriter>(file_);
    return true;
  }

  bool putTile(const std::string& relative, const std::vector<uint8_t>& bytes, std::string& why) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return zip_->add(folder_ + "/" + relative, bytes.data(), bytes.size()) || failed(why);
  }

  PartFile::Published publish(const std::vector<StoredFile>& beside, bool replace, std::string& why) override {
    for (const StoredFile& f : beside)
      if (!zip_->add(f.path, f.bytes.data(), f.bytes.size())) return failed(why), PartFile::Published::Failed;
    if (!zip_->finish()) return failed(why), PartFile::Published::Failed;
    file_.close();
    if (const int e = file_.takeError()) {
      why = systemErrorText(e);
      return PartFile::Published::Failed;
    }
    return part_.publish(replace, why);
  }

  std::vector<std::string> written() const override { return {path_}; }

 private:
  bool failed(std::string& why) {
    why = systemErrorText(zip_->error());
    return false;
  }
  std::string path_, folder_;
  PartFile part_;
  ByteFile file_;
  std::unique_ptr<ZipWriter> zip_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<PyramidStore> folderStore(const std::string& outDir, const std::string& folder, std::string& why) {
  auto s = std::make_unique<FolderStore>(outDir, folder);
  if (!s->create(why)) return nullptr;
  return s;
}

std::unique_ptr<PyramidStore> zipStore(const std::string& outDir, const std::string& zipName, const std::string& folder,
                                       std::string& why) {
  auto s = std::make_unique<ZipStore>(outDir + zipName, folder);
  if (!s->create(why)) return nullptr;
  return s;
}

}  // namespace torvel
