"""A distributed LocalCluster of two worker processes for a test class:
loopback only, no dashboard, quiet logs; started after the class's own
fixtures and shut down before they are removed."""

import logging

SECONDS = 120  # bounds every wait on the cluster


class OnLocalCluster:
    """Mixed in before a unittest.TestCase with fixtures of its own: gives
    the class `cluster` and `client`, and `compute(*collections)`."""

    @classmethod
    def setUpClass(cls):
        import distributed

        super().setUpClass()
        cls.cluster = distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
            dashboard_address=None, worker_dashboard_address=None, silence_logs=logging.ERROR,
            timeout=SECONDS)
        cls.client = distributed.Client(cls.cluster, timeout=SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls.client.close(timeout=SECONDS)
        cls.cluster.close(timeout=SECONDS)
        super().tearDownClass()

    def compute(self, *collections):
        return [f.result(timeout=SECONDS) for f in self.client.compute(list(collections))]
