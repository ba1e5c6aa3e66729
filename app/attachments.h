#pragma once
// State of a library above the one that owns an object, hung on that object
// and living as long as it: created value-initialised on first use by the
// library that owns the type, destroyed with the object. A type has one
// instance per owner. Used on the owner's thread only.
#include <memory>
#include <typeindex>
#include <unordered_map>

class CAttachments {
public:
    template <typename T>
    T &Attached()
    {
        std::shared_ptr<void> &slot = m_Attached[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T *>(slot.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_Attached;
};
