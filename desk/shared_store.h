// The store several desks and batches share, where this build has one:
// PostgreSQL on Linux (desk/pg_store.cpp); the Windows build has none yet
// (desk/shared_store_none.cpp), as libpq is not packaged for mingw.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desk/desk_options.h"
#include "desk/desk_store.h"

namespace desk {

// The shared store at `uri` for the list `options` name; null with `why`
// when this build has none.
std::unique_ptr<DeskStore> OpenSharedStore(const std::string& uri, const DeskOptions& options,
                                           std::string* why);

// The store a desk opens on: the shared one when `options` name one, else
// the journal and audit log beside the list (`where`, the log). A build
// without a shared store refuses `options.store` first (OpenSharedStore).
std::function<std::unique_ptr<DeskStore>(const std::string& where)> StoreFor(
    const DeskOptions& options);

}  // namespace desk
