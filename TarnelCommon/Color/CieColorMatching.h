#pragma once

// The CIE 1931 2-degree standard observer colour-matching functions x-bar,
// y-bar and z-bar, every 5 nm from 380 nm to 780 nm, to four decimal places.
namespace Tarnel
{
struct CieColorMatching
{
    static constexpr int s_count = 81;
    static constexpr int s_firstWavelength = 380; // nm
    static constexpr int s_step = 5;              // nm

    // s_table[i] holds (x-bar, y-bar, z-bar) at 380 + 5 i nm.
    static const double s_table[s_count][3];
};
} // namespace Tarnel
