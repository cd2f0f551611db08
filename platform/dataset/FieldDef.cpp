/*
 * Appends column definitions and finds them by name in a linear scan, so among equal names the
 * first one added is found.
 */
#include "platform/dataset/FieldDef.h"

#include "platform/dataset/Like.h"

TFieldDef& TFieldDefs::Add(std::string name, TFieldType type, int size, bool required) {
    TFieldDef def;
    def.Name = std::move(name);
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    m_defs.push_back(std::move(def));
    // The reference holds only until the next Add, which may move the elements.
    return m_defs.back();
}

int TFieldDefs::IndexOf(const std::string& name) const {
    for (std::size_t i = 0; i < m_defs.size(); ++i)
        if (SameTextAscii(m_defs[i].Name, name))
            return static_cast<int>(i);
    return -1;
}
