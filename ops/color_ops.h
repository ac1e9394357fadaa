// What the colour family offers the other graphics operators.
#pragma once

// Renders the current colour for the device through the PostScript
// transfer procedures: pushes the remap entries on the execution stack (the
// colour's values, each below its transfer procedure, and a finishing
// operator underneath) and returns 1, or execstackoverflow.
int transfer_remap();
