#pragma once

// Small list helpers used by checks and messages: membership, pointer
// ranges over parts of records, converting copies and comma-joined printing.

#include <cstdint>
#include <iterator>
#include <ostream>
#include <type_traits>

namespace QND {

namespace Details {

// A view of [first, last) over items owned elsewhere.
template <class Pointer>
class Range
{
public:
    Range(Pointer first, Pointer last)
        : m_first(first)
        , m_last(last)
    {
    }

    Pointer begin() const { return m_first; }
    Pointer end() const { return m_last; }

private:
    Pointer m_first;
    Pointer m_last;
};

// Writes one item with the stream's own printer.
struct DummyDumper
{
    template <class T>
    void operator()(std::ostream& stream, const T& item) const
    {
        stream << item;
    }
};

// A container printed item by item, with the separator between items.
template <class Container, class Dumper>
struct Joiner
{
    const Container& container;
    const char* separator;
    Dumper dumper;
};

template <class Container, class Dumper>
std::ostream& operator<<(std::ostream& stream, const Joiner<Container, Dumper>& joiner)
{
    const char* prefix = "";
    for (const auto& item : joiner.container) {
        stream << prefix;
        joiner.dumper(stream, item);
        prefix = joiner.separator;
    }
    return stream;
}

} // namespace Details

template <class Iterator, class Value>
bool Contains(Iterator first, Iterator last, const Value& value)
{
    for (; first != last; ++first)
        if (*first == value)
            return true;
    return false;
}

template <class Container, class Value>
bool Contains(const Container& container, const Value& value)
{
    return Contains(std::begin(container), std::end(container), value);
}

template <class T>
Details::Range<T*> Range(T* first, uint64_t count)
{
    return Details::Range<T*>(first, first + count);
}

template <class Iterator, class Predicate>
bool ContainsIf(Iterator first, Iterator last, Predicate predicate)
{
    for (; first != last; ++first)
        if (predicate(*first))
            return true;
    return false;
}

template <class Container, class Predicate>
bool ContainsIf(const Container& container, Predicate predicate)
{
    return ContainsIf(std::begin(container), std::end(container), predicate);
}

namespace Details {

// Throws QND_ERROR_BAD_PARAMETER "Too many values: <count>, at most <room>".
[[noreturn]] void ThrowTooManyValues(uint64_t count, uint64_t room);

} // namespace Details

// Writes the source's items, in order and converted to the destination's
// item type, over the destination from its first item; later items keep
// their values. The destination is never resized: a source longer than it
// is refused before anything is written.
template <class Source, class Destination>
void Copy(const Source& source, Destination&& destination)
{
    using Item = std::remove_cvref_t<decltype(*std::begin(destination))>;
    const auto count = static_cast<uint64_t>(std::distance(std::begin(source), std::end(source)));
    const auto room = static_cast<uint64_t>(std::distance(std::begin(destination), std::end(destination)));
    if (count > room)
        Details::ThrowTooManyValues(count, room);
    auto out = std::begin(destination);
    for (const auto& item : source) {
        *out = static_cast<Item>(item);
        ++out;
    }
}

// The container printed as "a, b, c" (nothing for an empty one).
template <class Container, class Dumper = Details::DummyDumper>
    requires(!std::is_convertible_v<Dumper, const char*>)
Details::Joiner<Container, Dumper> Join(const Container& container, Dumper dumper = Dumper())
{
    return {container, ", ", dumper};
}

// The same with another separator.
template <class Container, class Dumper = Details::DummyDumper>
Details::Joiner<Container, Dumper> Join(const Container& container, const char* separator, Dumper dumper = Dumper())
{
    return {container, separator, dumper};
}

} // namespace QND
