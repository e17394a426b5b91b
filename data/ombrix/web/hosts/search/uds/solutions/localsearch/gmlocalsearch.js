// Stand-in for the search service's loader that the generated page names:
// the page searches nothing, so nothing is loaded.
