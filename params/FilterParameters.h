// The parameter set: an ordered map from four-character keys to variant
// values, iterated in ascending key order (keys compared as signed ints).
#pragma once

#include "params/ParameterKeys.h"

#include <QMap>
#include <QVariant>

// Header-only, so that the render pipeline reads parameter sets without
// linking the filter model. Reads never insert: concurrent readers of one set
// need no lock. A missing key, or a value that does not convert, reads as 0
// (false).
class FilterParameters
{
public:
    using Map = QMap<int, QVariant>;

    // A new set already holds the three empty localisation maps.
    FilterParameters()
    {
        m_values.insert(ParameterKey::LocalizedNames, QVariantMap());
        m_values.insert(ParameterKey::LocalizedCategories, QVariantMap());
        m_values.insert(ParameterKey::LocalizedDescriptions, QVariantMap());
    }

    // The stored value, or an invalid QVariant when the key is absent.
    QVariant value(int key) const { return m_values.value(key); }
    bool contains(int key) const { return m_values.contains(key); }
    void setValue(int key, const QVariant &v) { m_values.insert(key, v); }
    void remove(int key) { m_values.remove(key); }
    int count() const { return m_values.size(); }
    void clear() { m_values.clear(); }

    int intValue(int key) const { return read<int>(key, QMetaType::Int); }
    float floatValue(int key) const { return read<float>(key, QMetaType::Float); }
    double doubleValue(int key) const { return read<double>(key, QMetaType::Double); }
    bool boolValue(int key) const { return read<bool>(key, QMetaType::Bool); }

    // Key by key: every entry of other replaces or joins ours.
    void merge(const FilterParameters &other)
    {
        for (auto it = other.m_values.cbegin(); it != other.m_values.cend(); ++it)
            m_values.insert(it.key(), it.value());
    }

    const Map &values() const { return m_values; }
    Map &values() { return m_values; }

    bool operator==(const FilterParameters &o) const { return m_values == o.m_values; }
    bool operator!=(const FilterParameters &o) const { return !(*this == o); }

private:
    template <typename V>
    V read(int key, int metaType) const
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.cend())
            return V();
        if (it->userType() == metaType)
            return it->value<V>();
        QVariant copy = *it;
        if (!copy.convert(metaType))
            return V();
        return copy.value<V>();
    }

    Map m_values;
};
