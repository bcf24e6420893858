#pragma once
// Figures as "key value" lines, so that one program can print its figures next to those another
// program measured earlier in the same run.

#include <QMap>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace quillon::bench {

class Results {
public:
    void Set(const QString &key, double value) { m_values[key] = value; }
    double Get(const QString &key, double missing = -1) const { return m_values.value(key, missing); }
    bool Has(const QString &key) const { return m_values.contains(key); }
    /// Writes every figure; false when the file cannot be written.
    bool Save(const QString &path) const;
    /// Reads a file written by Save; empty when it cannot be read.
    static Results Load(const QString &path);

private:
    QMap<QString, double> m_values;
};

/// The p-quantile (0..1, the lower of two at a boundary) of `values`; 0 when there are none.
template <typename List>
double Percentile(List values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    const std::size_t n = std::size_t(values.size());
    return values[std::min(n - 1, std::size_t(double(n) * p))];
}
/// The median (the upper of the two middle values of an even count); 0 when there are none.
template <typename List>
double Median(List values)
{
    return Percentile(std::move(values), 0.5);
}

/// Prints one line "  label ..... value unit" to standard output and flushes it.
void PrintFigure(const QString &label, double value, const QString &unit, const QString &note = {});
/// Prints a heading line.
void PrintHeading(const QString &text);
/// Prints a free line.
void PrintLine(const QString &text);

} // namespace quillon::bench
