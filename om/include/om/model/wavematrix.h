// A grid of mappings that a region plays instead of one wave: when a voice starts, the column
// comes from the voice's value of one modulation source (the x axis) and the row from another,
// each through a curve and ascending thresholds, or by round robin. A matrix always has at
// least one column and one row and at most 255 of each, and its threshold list holds one value
// per column and per row, the first of each 0, so every value picks a cell.
#pragma once

#include <om/model/mapping.h>
#include <om/model/wavemapper.h>

#include <omengine/channelstrip.h>
#include <omengine/curveref.h>
#include <omengine/layer.h>
#include <omengine/modsource.h>

#include <kvlib/core/refcount.h>
#include <kvplug/sounditem.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace OM {

class WaveMatrix : public KVPlug::SoundItem, public WaveMapper {
public:
  struct Axis {
    // The shared linear curve, no source, the default round-robin counter.
    Axis();
    // A user-drawn curve is copied, a preset one shared.
    Axis(const Axis& other);
    Axis& operator=(const Axis& other);
    // The same curve object, source and round-robin source.
    friend bool operator==(const Axis& a, const Axis& b) noexcept {
      return a.curve.get() == b.curve.get() && a.source == b.source && a.roundRobinSource == b.roundRobinSource;
    }

    KVLib::Ref<OMEngine::ModCurve> curve;
    OMEngine::Modulation::Source source{};
    OMEngine::RRSource roundRobinSource = OMEngine::RRSource::Default;
  };

  static constexpr std::size_t maxSize = 255;

  // One column and one row: one default mapping, thresholds 0 and 0.
  WaveMatrix();
  explicit WaveMatrix(KVPlug::SoundItem&& item);
  explicit WaveMatrix(const KVLib::URL& url);
  WaveMatrix(const KVLib::URL& url, std::string_view name);
  // Cells copied, the wave mapper shared; the round-robin counter starts at 0.
  WaveMatrix(const WaveMatrix& other);
  WaveMatrix(WaveMatrix&& other);
  // std::invalid_argument when a cell of the other plays this matrix.
  WaveMatrix& operator=(const WaveMatrix& other);
  WaveMatrix& operator=(WaveMatrix&& other);
  ~WaveMatrix() override;

  // The placeholder: one default cell, named "<none>", saved.
  static WaveMatrix* none();

  std::size_t columns() const noexcept { return m_columns; }
  std::size_t rows() const noexcept { return m_rows; }
  std::span<const Mapping> cells() const noexcept { return m_cells; }
  std::span<Mapping> cells() noexcept { return m_cells; }
  // std::out_of_range outside the grid.
  Mapping& cell(std::size_t column, std::size_t row);
  const Mapping& cell(std::size_t column, std::size_t row) const;
  std::span<const std::int8_t> columnThresholds() const noexcept { return {m_thresholds.data(), m_columns}; }
  std::span<const std::int8_t> rowThresholds() const noexcept {
    return {m_thresholds.data() + m_columns, m_rows};
  }
  const std::vector<std::int8_t>& thresholds() const noexcept { return m_thresholds; }

  // A new column at the position (0..columns) with the threshold, copied from its left
  // neighbour. std::length_error "Too many columns" for a 256th, std::out_of_range for a
  // position beyond the end.
  void insertColumn(std::size_t position, std::int8_t threshold);
  void insertRow(std::size_t position, std::int8_t threshold);
  // Removing the first makes the next one first, at threshold 0. std::length_error for the last
  // column (the cell choice divides by the count), std::out_of_range for a position beyond.
  void removeColumn(std::size_t position);
  void removeRow(std::size_t position);
  // Limited to the previous threshold + 1 .. the next one (127 for the last), the upper bound
  // winning; the first stays 0. Answers what was stored.
  std::int8_t setColumnThreshold(std::size_t position, std::int8_t value);
  std::int8_t setRowThreshold(std::size_t position, std::int8_t value);
  // Grows to evenly spaced columns (4 give 0, 31, 63, 95); with remap each new column takes
  // the old column its threshold falls in. A count not above the present one changes nothing;
  // above 255 std::length_error "Too many columns".
  void setColumnCount(std::size_t count, bool remap);
  void setRowCount(std::size_t count, bool remap);
  // Cells that exist in both sizes are kept, the others are default mappings; thresholds are
  // the caller's. std::length_error for 0 or more than 255.
  void resize(std::size_t columns, std::size_t rows);

  bool operator==(const WaveMatrix& other) const;

  // The first cell's information, which stands for the matrix's.
  const KVPlug::Wave::DataInfo& info() const { return m_cells.front().info(); }
  void refreshCells();
  // Whether a cell plays the target, directly or through other matrices.
  bool plays(const WaveMatrix& target) const;

  // Advances the round-robin counter, then picks the cell by the two axes.
  Mapping& choose(const OMEngine::SourceChoice& choice) noexcept;

  bool isModified() const override;
  void markSaved() override;
  std::uint64_t memUsage() const override;

  Axis xAxis;
  Axis yAxis;
  // Transient: never copied, compared or stored.
  std::uint8_t roundRobin = 0;

private:
  enum Dim { Col = 0, Row = 1 };
  void adopt() noexcept;
  void checkCellsOf(const WaveMatrix& other) const;
  void insert(Dim dim, std::size_t position, std::int8_t threshold);
  void remove(Dim dim, std::size_t position);
  std::int8_t setThreshold(Dim dim, std::size_t position, std::int8_t value);
  void setCount(Dim dim, std::size_t count, bool remap);
  std::size_t count(Dim dim) const noexcept { return dim == Col ? m_columns : m_rows; }
  std::size_t firstThreshold(Dim dim) const noexcept { return dim == Col ? 0 : m_columns; }
  Mapping& at(Dim dim, std::size_t i, std::size_t other) {
    return dim == Col ? m_cells[other * m_columns + i] : m_cells[i * m_columns + other];
  }
  std::size_t pick(const Axis& axis, std::span<const std::int8_t> thresholds,
                   const OMEngine::SourceChoice& choice) const noexcept;

  std::vector<Mapping> m_cells;
  std::uint8_t m_columns = 1;
  std::uint8_t m_rows = 1;
  std::vector<std::int8_t> m_thresholds;
};

} // namespace OM
