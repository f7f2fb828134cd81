// Base of the scalar noise fields: only the destructor is virtual, so a
// field may be deleted through a base pointer.
#pragma once

class NewField
{
public:
    NewField() = default;
    NewField(const NewField &) = delete;
    NewField &operator=(const NewField &) = delete;
    virtual ~NewField();
};
