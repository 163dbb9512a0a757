#pragma once
// The normal deviate of a probability: the z with P(Z <= z) = p for a standard normal Z. A DET
// curve puts both error rates on this scale, where two normal score distributions draw a line.

// For 0 < p < 1; p at or beyond the ends gives -8 or 8, the edge of what a chart shows.
double NormalDeviate(double p);
