/*
 * Holds the built-in pictures as SVG text in raw string literals, so their views refer to storage
 * that lasts for the whole run and the quotes need no escaping. The icon places the robot with
 * translate(9 7) scale(0.92): its 50.1 × 51 space shrinks to about 46.1 × 46.9 units and spans x 9
 * to 55.1 and y 7 to 53.9, inside the rounded square drawn from 2 to 62. Its 1.2 stroke is scaled
 * too, to about 1.1.
 */
#include "app/pictures.h"

namespace app {

// Both pictures draw the same robot in the logo's 50.1 × 51 space: an antenna, a box for the body,
// two eyes, two small oval feet and two arms.

const std::string_view ICON_SVG = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="2" y="2" width="60" height="60" rx="13" fill="#0b0707" stroke="#e31e24" stroke-width="2.5"/>
  <g transform="translate(9 7) scale(0.92)" fill="none" stroke="#ff4548" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round">
    <line x1="25.05" y1="10" x2="25.05" y2="4.6"/>
    <circle cx="25.05" cy="3" r="1.8" fill="#ff4548"/>
    <rect x="8" y="10" width="34.1" height="28" rx="6"/>
    <ellipse cx="18.4" cy="21.5" rx="3.6" ry="4.2" fill="#f2e9e7" stroke="none"/>
    <ellipse cx="31.7" cy="21.5" rx="3.6" ry="4.2" fill="#f2e9e7" stroke="none"/>
    <line x1="20.5" y1="31" x2="29.6" y2="31"/>
    <path d="M8 26 Q2.5 29 3.2 37.5"/>
    <path d="M42.1 26 Q47.6 29 46.9 37.5"/>
    <line x1="17" y1="38" x2="17" y2="44.5"/>
    <line x1="33.1" y1="38" x2="33.1" y2="44.5"/>
    <ellipse cx="16" cy="47.2" rx="4.6" ry="2.4" fill="#ff4548"/>
    <ellipse cx="34.1" cy="47.2" rx="4.6" ry="2.4" fill="#ff4548"/>
  </g>
</svg>
)svg";

// The logo's width and height equal its view box, so its shapes are not rescaled. It uses one
// colour with a 2-unit stroke and no background shape. Like the icon, its text ends with a newline
// after the closing tag.
const std::string_view LOGO_SVG = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="50.1" height="51" viewBox="0 0 50.1 51">
  <g fill="none" stroke="#e9e7e0" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
    <line x1="25.05" y1="10" x2="25.05" y2="4.6"/>
    <circle cx="25.05" cy="3" r="2" fill="#e9e7e0" stroke="none"/>
    <rect x="8" y="10" width="34.1" height="28" rx="6"/>
    <ellipse cx="18.4" cy="21.5" rx="3.6" ry="4.2" fill="#e9e7e0" stroke="none"/>
    <ellipse cx="31.7" cy="21.5" rx="3.6" ry="4.2" fill="#e9e7e0" stroke="none"/>
    <line x1="20.5" y1="31" x2="29.6" y2="31"/>
    <path d="M8 26 Q2.5 29 3.2 37.5"/>
    <path d="M42.1 26 Q47.6 29 46.9 37.5"/>
    <line x1="17" y1="38" x2="17" y2="44.5"/>
    <line x1="33.1" y1="38" x2="33.1" y2="44.5"/>
    <ellipse cx="16" cy="47.2" rx="4.6" ry="2.4" fill="#e9e7e0" stroke="none"/>
    <ellipse cx="34.1" cy="47.2" rx="4.6" ry="2.4" fill="#e9e7e0" stroke="none"/>
  </g>
</svg>
)svg";

}  // namespace app
