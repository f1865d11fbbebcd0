#pragma once
// Key tables: one row per key of an INI section says how the key's value is written from a model
// and read back into it, so that the writer and the reader of a document cannot drift apart (a key
// written but forgotten on reading, or read under another name). Project files and marker sections
// are written and read through such tables.
//
// A row has the key's name, the way its value is stored and its default:
// - Integer: a signed 32-bit decimal; Boolean: "1" or "0", read as true for any non-zero number;
// - OptionalInteger: a number the model may lack (missing reads as empty, not as a default);
// - Text: free text, a line break kept as "\n" (TVxIniFile::WriteText);
// - Custom: a row that writes and reads itself (a point list with its count, marker sections).
// A missing key, and a number that cannot be read, give the row's fixed default when it has one,
// else the model's current value: the setter then gets what the model holds, so that a missing key
// changes nothing.
//
// Rows are written and read in the order the table lists them. Readers rely on that order where
// setters depend on each other (a sample's start time before its end time).
//
// `View` is what a writer reads the model through, `Edit` what a reader changes it through; an Edit
// converts to a View, so that a missing key can read the current value. For plain records both are
// the record.
//
// Threads: a table is built once and then only read; the documents and models it is used with
// belong to one thread (the main thread).

#include "core/VxIniFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

template <class View, class Edit = View> class TVxKeyTable {
public:
    using TWrite = std::function<void(TVxIniFile& document, std::string_view section, const View& model)>;
    using TRead = std::function<void(const TVxIniFile& document, std::string_view section, Edit& model)>;

    TVxKeyTable& Integer(std::string_view name, std::function<std::int32_t(const View&)> get,
        std::function<void(Edit&, std::int32_t)> set, std::optional<std::int32_t> fallback = {})
    {
        return Value<std::int32_t>(
            name, std::move(get), std::move(set), fallback,
            [](TVxIniFile& d, std::string_view s, std::string_view k, std::int32_t v) {
                d.WriteInteger(s, k, v);
            },
            [](const TVxIniFile& d, std::string_view s, std::string_view k, std::int32_t v) {
                return d.ReadInteger(s, k, v);
            });
    }

    TVxKeyTable& Boolean(std::string_view name, std::function<bool(const View&)> get,
        std::function<void(Edit&, bool)> set, std::optional<bool> fallback = {})
    {
        return Value<bool>(
            name, std::move(get), std::move(set), fallback,
            [](TVxIniFile& d, std::string_view s, std::string_view k, bool v) { d.WriteBool(s, k, v); },
            [](const TVxIniFile& d, std::string_view s, std::string_view k, bool v) {
                return d.ReadBool(s, k, v);
            });
    }

    TVxKeyTable& Text(std::string_view name, std::function<std::string(const View&)> get,
        std::function<void(Edit&, std::string)> set, std::optional<std::string> fallback = {})
    {
        return Value<std::string>(
            name, std::move(get), std::move(set), std::move(fallback),
            [](TVxIniFile& d, std::string_view s, std::string_view k, const std::string& v) {
                d.WriteText(s, k, v);
            },
            [](const TVxIniFile& d, std::string_view s, std::string_view k, const std::string& v) {
                return d.ReadText(s, k, v);
            });
    }

    /// A number the model may lack: a missing key, or one without a number, reads as empty; an empty
    /// value is written as `whenEmpty` gives it.
    TVxKeyTable& OptionalInteger(std::string_view name,
        std::function<std::optional<std::int32_t>(const View&)> get,
        std::function<void(Edit&, std::optional<std::int32_t>)> set,
        std::function<std::int32_t(const View&)> whenEmpty)
    {
        return Custom(
            name,
            [name, get, whenEmpty](TVxIniFile& document, std::string_view section, const View& model) {
                const std::optional<std::int32_t> value = get(model);
                document.WriteInteger(section, name, value ? *value : whenEmpty(model));
            },
            [name, set](const TVxIniFile& document, std::string_view section, Edit& model) {
                set(model,
                    document.ValueExists(section, name)
                        ? ParseProfileInteger(document.ReadString(section, name))
                        : std::nullopt);
            });
    }

    /// A row that writes and reads itself; `name` is the key it stands for (a list's count key).
    TVxKeyTable& Custom(std::string_view name, TWrite write, TRead read)
    {
        m_rows.push_back({ name, std::move(write), std::move(read) });
        return *this;
    }

    /// Writes every row into `section`.
    void Write(TVxIniFile& document, std::string_view section, const View& model) const
    {
        for (const TRow& row : m_rows)
            row.write(document, section, model);
    }

    /// Reads every row from `section`, in table order.
    void Read(const TVxIniFile& document, std::string_view section, Edit& model) const
    {
        for (const TRow& row : m_rows)
            row.read(document, section, model);
    }

    /// Reads the one row `name` (for a value that must be in place before anything else is read);
    /// nothing when the table has no such row.
    void ReadKey(
        const TVxIniFile& document, std::string_view section, std::string_view name, Edit& model) const
    {
        for (const TRow& row : m_rows)
            if (row.name == name)
                row.read(document, section, model);
    }

    /// The names of the rows, in table order.
    std::vector<std::string_view> KeyNames() const
    {
        std::vector<std::string_view> names;
        for (const TRow& row : m_rows)
            names.push_back(row.name);
        return names;
    }

private:
    /// A row of one value: `write(document, section, key, value)` stores it, `read(document,
    /// section, key, default)` gives it back.
    template <class T, class WriteValue, class ReadValue>
    TVxKeyTable& Value(std::string_view name, std::function<T(const View&)> get,
        std::function<void(Edit&, T)> set, std::optional<T> fallback, WriteValue write, ReadValue read)
    {
        return Custom(
            name,
            [name, get, write](TVxIniFile& document, std::string_view section, const View& model) {
                write(document, section, name, get(model));
            },
            [name, get, set, fallback, read](
                const TVxIniFile& document, std::string_view section, Edit& model) {
                set(model, read(document, section, name, fallback ? *fallback : get(std::as_const(model))));
            });
    }

    struct TRow {
        std::string_view name;
        TWrite write;
        TRead read;
    };
    std::vector<TRow> m_rows;
};

} // namespace vx
