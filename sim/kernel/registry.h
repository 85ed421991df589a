// The registry's store: a tree of keys with typed values; names compare case-blind.
#pragma once

#include "machine.h"

namespace kxsim::detail {

struct RegistryKey {
    std::string name;
    RegistryKey* parent = nullptr;
    std::map<std::string, std::unique_ptr<RegistryKey>> subkeys; // by lower-case name
    std::map<std::string, std::pair<std::string, RegistryValue>> values;
    bool deleted = false;
    int handles = 0;
};

struct RegistryStore {
    RegistryStore();
    RegistryKey root;
    std::vector<std::unique_ptr<RegistryKey>> deletedKeys; // kept while handles name them

    RegistryKey* find(std::string_view path);
    RegistryKey* create(std::string_view path);
    bool remove(RegistryKey* key);
};

std::vector<std::string> splitPath(std::string_view path);

} // namespace kxsim::detail
