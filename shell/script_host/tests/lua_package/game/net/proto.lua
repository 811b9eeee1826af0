return { flags = {1, 0, 0, 0} }
