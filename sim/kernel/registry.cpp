// The registry's store and the tests' view of it.
#include "registry.h"

#include <cstring>

namespace kxsim::detail {

// Empty parts are dropped, so leading, doubled and trailing backslashes do not matter:
// "\REGISTRY\\User\" gives "REGISTRY" and "User".
std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // start may equal the size, as after a trailing backslash; that pass finds an empty part, adds
    // nothing and ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

RegistryStore::RegistryStore()
{
    root.name = "REGISTRY";
    // create builds the missing parents too. The Services and Control keys are the bases that the
    // Rtl routines resolve relative paths against.
    create("\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services");
    create("\\REGISTRY\\Machine\\System\\CurrentControlSet\\Control");
    create("\\REGISTRY\\Machine\\SOFTWARE");
    create("\\REGISTRY\\User");
}

// The first part must be "registry" in any case and stands for root itself, so the walk starts at
// the second part. A missing part makes key null, which ends the loop and is the result.
RegistryKey* RegistryStore::find(std::string_view path)
{
    auto parts = splitPath(path);
    if (parts.empty() || lower(parts[0]) != "registry")
        return nullptr;
    RegistryKey* key = &root;
    for (size_t i = 1; i < parts.size() && key; ++i) {
        auto found = key->subkeys.find(lower(parts[i]));
        key = found == key->subkeys.end() ? nullptr : found->second.get();
    }
    return key;
}

RegistryKey* RegistryStore::create(std::string_view path)
{
    auto parts = splitPath(path);
    if (parts.empty() || lower(parts[0]) != "registry")
        return nullptr;
    RegistryKey* key = &root;
    for (size_t i = 1; i < parts.size(); ++i) {
        // The index operator inserts an empty slot for a new name, which is filled at once. An
        // existing key is kept, together with the spelling it was first created with.
        auto& slot = key->subkeys[lower(parts[i])];
        if (!slot) {
            slot = std::make_unique<RegistryKey>();
            slot->name = parts[i];
            slot->parent = key;
        }
        key = slot.get();
    }
    return key;
}

// A key with subkeys cannot be deleted. A deleted key lives on while handles name it.
bool RegistryStore::remove(RegistryKey* key)
{
    // The root is the key without a parent, so it cannot be removed.
    if (!key->subkeys.empty() || !key->parent)
        return false;
    auto& siblings = key->parent->subkeys;
    auto found = siblings.find(lower(key->name));
    key->deleted = true;
    // Ownership has to move out before the erase, which would otherwise destroy the key while
    // handles still point to it. The key must still be in its parent's map, so it may not be
    // passed here twice.
    deletedKeys.push_back(std::move(found->second));
    siblings.erase(found);
    return true;
}

} // namespace kxsim::detail

namespace kxsim {

using detail::Machine;

namespace {

// Asks for the current machine on each call, so the tests' view holds no pointer that could go
// stale.
detail::RegistryStore& store()
{
    return *Machine::get().registry;
}

} // namespace

void Registry::createKey(std::string_view path)
{
    if (!store().create(path))
        detail::fault("Registry::createKey of a path outside \\REGISTRY: " + std::string(path));
}

bool Registry::exists(std::string_view path) const
{
    return store().find(path) != nullptr;
}

// Removes a whole subtree, and does nothing when the path is missing.
void Registry::removeKey(std::string_view path)
{
    detail::RegistryKey* key = store().find(path);
    if (!key)
        return;
    // The store refuses to remove a key that has subkeys, so children go first. Each recursive
    // call takes out the first child, which makes the loop end.
    while (!key->subkeys.empty())
        removeKey(std::string(path) + "\\" + key->subkeys.begin()->second->name);
    // For "\REGISTRY" itself this is refused: the tree is emptied but the root stays.
    store().remove(key);
}

// Names come back as they were spelled at creation, but sorted by their lower-case form. A missing
// key gives an empty list, the same as a key without subkeys.
std::vector<std::string> Registry::subkeys(std::string_view path) const
{
    std::vector<std::string> names;
    if (auto* key = store().find(path))
        for (auto& [name, subkey] : key->subkeys)
            names.push_back(subkey->name);
    return names;
}

std::vector<std::string> Registry::valueNames(std::string_view path) const
{
    std::vector<std::string> names;
    if (auto* key = store().find(path))
        for (auto& [name, value] : key->values)
            names.push_back(value.first);
    return names;
}

void Registry::setValue(std::string_view path, std::string_view name, uint32_t type,
                        std::vector<uint8_t> data)
{
    // Creates the missing keys and faults on a path outside the registry, so the find below cannot
    // return null.
    createKey(path);
    store().find(path)->values[detail::lower(name)] = {std::string(name), {type, std::move(data)}};
}

std::optional<RegistryValue> Registry::value(std::string_view path, std::string_view name) const
{
    auto* key = store().find(path);
    if (!key)
        return std::nullopt;
    auto found = key->values.find(detail::lower(name));
    if (found == key->values.end())
        return std::nullopt;
    // The map's entry is a pair of the original name and the value; the caller gets a copy of the
    // value.
    return found->second.second;
}

void Registry::removeValue(std::string_view path, std::string_view name)
{
    if (auto* key = store().find(path))
        key->values.erase(detail::lower(name));
}

void Registry::setDword(std::string_view path, std::string_view name, uint32_t data)
{
    auto* bytes = reinterpret_cast<const uint8_t*>(&data);
    // The bytes are stored in memory order, low byte first on x86: 0x12345678 becomes 78 56 34 12.
    setValue(path, name, REG_DWORD, {bytes, bytes + 4});
}

std::optional<uint32_t> Registry::dword(std::string_view path, std::string_view name) const
{
    auto found = value(path, name);
    // A value of another type or length reads as absent and is not converted.
    if (!found || found->type != REG_DWORD || found->data.size() != 4)
        return std::nullopt;
    uint32_t data;
    std::memcpy(&data, found->data.data(), 4);
    return data;
}

void Registry::setString(std::string_view path, std::string_view name, std::string_view text)
{
    std::u16string wideText = detail::wide(text);
    auto* bytes = reinterpret_cast<const uint8_t*>(wideText.c_str());
    // The terminating null is stored as well: "abc" takes (3 + 1) * 2 = 8 bytes.
    setValue(path, name, REG_SZ, {bytes, bytes + (wideText.size() + 1) * 2});
}

std::optional<std::string> Registry::string(std::string_view path, std::string_view name) const
{
    auto found = value(path, name);
    if (!found || (found->type != REG_SZ && found->type != REG_EXPAND_SZ))
        return std::nullopt;
    std::string text;
    // Reads two bytes at a time, low byte first, and ignores an odd byte at the end. The text ends
    // at the first null or, without one, at the end of the data.
    for (size_t i = 0; i + 1 < found->data.size(); i += 2) {
        char16_t c = char16_t(found->data[i] | found->data[i + 1] << 8);
        if (!c)
            break;
        // Characters outside ASCII become '?', and one stored as a surrogate pair becomes two.
        text += c < 0x80 ? char(c) : '?';
    }
    return text;
}

Registry& World::registry()
{
    // One shared view is enough, because the methods above go to the current machine's store and
    // keep nothing in the view.
    static Registry view;
    return view;
}

} // namespace kxsim
