// Per-image results of the whole-image analysis that the resize stage reads.
#pragma once

// Written once per image by the analysis stage, before the resize stage of
// any tile runs; read without a lock afterwards.
struct PipelineAnalysis
{
    bool analysisDone = false;
    int blockPhaseX = 0; // a block-grid line lies between columns X and X + 1 when X mod 8 = phase
    int blockPhaseY = 0;
    float blockiness = 0.0f;
    double interestX = 0.5; // fractions of the analysed image's width and height
    double interestY = 0.5;

    // The interest centre counts only once the analysis has run.
    double centreX() const { return analysisDone ? interestX : 0.5; }
    double centreY() const { return analysisDone ? interestY : 0.5; }
};
