/*
 * Fills in for a shared store where the build has none: OpenSharedStore refuses with a message in
 * `why`, and StoreFor ignores its options and makes a FileStore.
 */
#include "desk/file_store.h"
#include "desk/shared_store.h"

namespace desk {

std::unique_ptr<DeskStore> OpenSharedStore(const std::string&, const DeskOptions&,
                                           std::string* why) {
  *why =
      "this build of Corvane has no shared store (PostgreSQL); run the batch without --store "
      "and CORVANE_STORE";
  return nullptr;
}

std::function<std::unique_ptr<DeskStore>(const std::string& where)> StoreFor(const DeskOptions&) {
  return [](const std::string& where) { return std::make_unique<FileStore>(where); };
}

}  // namespace desk
