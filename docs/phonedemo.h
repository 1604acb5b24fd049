#pragma once
// Puts a shown single-observation screen into a realistic state for pictures.
class Tsingleobservationauditscreen;

// `saved` observations recorded through the screen's own buttons, then `page`
// (a Tsingleobservationauditscreen::TPage) active with an observation in
// progress. Returns false when the session has no HCP type.
bool StageSingleObservationDemo(Tsingleobservationauditscreen *Screen, int saved, int page);
