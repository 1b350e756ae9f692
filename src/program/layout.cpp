#include "program/layout.h"

#include "base/unicode.h"
#include "base/winpath.h"

namespace program {

bool Plan::ownsImage(std::string_view path) const {
  auto cleaned = base::winpath::clean(path);
  if (imageIndex && imageIndex->count == images.size()) {
    return imageIndex->folded.contains(base::foldCase(cleaned));
  }
  for (const auto& image : images) {
    if (base::equalFold(cleaned, image)) return true;
  }
  return false;
}

void Plan::indexImages() {
  auto index = std::make_shared<ImageIndex>();
  index->count = images.size();
  for (const auto& image : images) index->folded.insert(base::foldCase(image));
  imageIndex = std::move(index);
}

const platform::FileInformation* Plan::identityOf(std::string_view path) const {
  if (!identities) return nullptr;
  auto found = identities->find(path);
  return found == identities->end() ? nullptr : &found->second;
}

}  // namespace program
