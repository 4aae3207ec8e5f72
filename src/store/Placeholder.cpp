// Empty until this layer's first class lands; keeps the library target buildable.
