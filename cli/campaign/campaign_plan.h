#pragma once
// The planner's arithmetic: how many trials a claim needs, and how many fingers and attempts
// give them. A claim "the rate is below p" that rests on trials without an error needs at least
// 3 / p of them (the rule of 3, 95 % confidence). The comparisons of one campaign are not
// independent (each finger takes part in many), so these are the least that can support a claim.

// Trials without an error that support "below `rate`" (0 < rate < 1): the least n with 3 / n <=
// rate.
long long TrialsForClaim(double rate);

// Impostor comparisons of a campaign: every attempt of each finger against each of the other
// fingers' templates.
long long ImpostorComparisonsOf(int fingers, int attemptsPerFinger);

// The fewest fingers (at least 2) whose attempts give at least `comparisons` impostor comparisons.
int FingersForImpostorComparisons(long long comparisons, int attemptsPerFinger);

// The fewest fingers (at least 1) whose attempts give at least `attempts` genuine attempts.
int FingersForGenuineAttempts(long long attempts, int attemptsPerFinger);
