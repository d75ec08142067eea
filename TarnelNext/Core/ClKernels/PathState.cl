// PathState: Path and shadow-ray records of the wavefront integrator.
