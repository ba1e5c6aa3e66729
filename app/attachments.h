#pragma once
// State of a library above the one that owns an object, hung on that object
// and living as long as it: created value-initialised on first use by the
// library that owns the type, destroyed with the object. A type has one
// instance per owner.
//
// Threads: Attached() may insert, so it is called on the owner's thread
// only. Find() never changes the map: other threads may call it at the same
// time as each other, as long as nothing calls Attached() meanwhile (the
// recent parameter records of the core, made before wrendesk-cli --all
// starts its band threads and only read on them).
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
    // The instance made by Attached(), or null when there is none yet.
    template <typename T>
    const T *Find() const
    {
        const auto it = m_Attached.find(std::type_index(typeid(T)));
        return it == m_Attached.end() ? nullptr : static_cast<const T *>(it->second.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_Attached;
};
