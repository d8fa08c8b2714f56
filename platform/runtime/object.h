// The root class of the object runtime.
#pragma once

#include <string>

namespace ns {

class Class;

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    /// Second half of creation, after the registered factory made the object.
    /// Returns the object itself, or nullptr when it cannot be initialized.
    virtual Object* init() { return this; }

    /// The class the object was created through, or nullptr for an object
    /// made directly in C++.
    const Class* objectClass() const { return m_class; }

    /// "<ClassName: 0x...>" by default.
    virtual std::string description() const;

private:
    friend class Class;
    const Class* m_class = nullptr;
};

}  // namespace ns
